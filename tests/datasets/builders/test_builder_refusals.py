"""Refusals of the builders that tell the caller what to do: split weights that are not three
numbers, and frames of a Spark Connect session."""

import numpy as np
import pytest

from morvik.biasparams import BiasParams
from morvik.config import set_config_value
from spark.datasets.builders.bias_dataset_builder import BiasSparkDatasetBuilder
from spark.datasets.builders.simple_dataset_builder import SimpleSparkDatasetBuilder

PARAMS = BiasParams(protected="g")


@pytest.fixture(scope="module")
def frame(spark_session):
    return spark_session.range(40).selectExpr(
        "id", "cast(id % 2 as string) as g", "cast(id % 3 = 0 as int) as y"
    )


def split_refusal(parameter, weights):
    return (
        f"{parameter} must be three numbers, the weights of the training, validation and testing parts "
        f"(none negative, with a positive sum, such as (0.8, 0.2, 0.0)), got {weights!r}"
    )


WEIGHT_CALLS = [
    # (case id, the argument that carries the weights, call)
    (
        "simple-dataset",
        "train_valid_test_splits",
        lambda df, w: SimpleSparkDatasetBuilder.dataset(
            df, train_valid_test_splits=w, register_creation=False
        ),
    ),
    ("simple-factory", "splits", lambda df, w: SimpleSparkDatasetBuilder.from_spark_dataframe(df, w)),
    (
        "bias-dataset",
        "train_valid_test_splits",
        lambda df, w: BiasSparkDatasetBuilder.dataset(
            df, train_valid_test_splits=w, bias_params=PARAMS, register_creation=False
        ),
    ),
    (
        "bias-factory",
        "splits",
        lambda df, w: BiasSparkDatasetBuilder.from_spark_dataframe(df, splits=w, protected_feature="g"),
    ),
]

BAD_WEIGHTS = [
    (0.8, 0.2),
    (0.25, 0.25, 0.25, 0.25),
    (),
    0.8,
    None,
    "0.8",
    (0.8, "0.2", 0.0),
    (0.8, None, 0.2),
    (True, False, False),
    (0.8, 0.4, -0.2),
    (0, 0, 0),
    (float("nan"), 0.5, 0.5),
    (float("inf"), 0.0, 0.0),
]


@pytest.mark.parametrize("weights", BAD_WEIGHTS, ids=repr)
@pytest.mark.parametrize("parameter, call", [c[1:] for c in WEIGHT_CALLS], ids=[c[0] for c in WEIGHT_CALLS])
def test_split_weights_that_are_not_three_numbers_are_refused_before_any_job(
    frame, parameter, call, weights, count_jobs
):
    with count_jobs() as jobs, pytest.raises(ValueError) as raised:
        call(frame, weights)
    assert str(raised.value) == split_refusal(parameter, weights)
    assert jobs.count == 0


def test_split_weights_from_an_iterator_are_refused(frame):
    # An iterator would be used up by the first look at it and leave no weights to split by.
    weights = iter((0.8, 0.2, 0.0))
    with pytest.raises(ValueError) as raised:
        SimpleSparkDatasetBuilder.from_spark_dataframe(frame, weights)
    assert str(raised.value) == split_refusal("splits", weights)


def test_split_weights_from_the_configuration_are_checked_as_the_callers(frame):
    set_config_value("train_valid_test_splits", [0.8, 0.2])
    with pytest.raises(ValueError) as raised:
        SimpleSparkDatasetBuilder.dataset(frame, register_creation=False)
    assert str(raised.value) == split_refusal("train_valid_test_splits", [0.8, 0.2])


@pytest.mark.parametrize("weights", [[0.5, 0.0, 0.5], np.array([2.0, 1.0, 1.0])], ids=["list", "numpy"])
def test_three_weights_of_other_kinds_still_split(frame, weights):
    dataset = SimpleSparkDatasetBuilder.dataset(
        frame, train_valid_test_splits=weights, register_creation=False
    )
    counts = (dataset.number_of_training_samples, dataset.number_of_validation_samples)
    assert sum(counts) + dataset.number_of_testing_samples == 40


CONNECT_REFUSAL = (
    " is a Spark Connect DataFrame, but Spark datasets need a classic Spark session: create the session "
    "with SparkSession.builder.master(...).getOrCreate() (not .remote(...)) and build the DataFrames in it."
)

CONNECT_CALLS = [
    # (case id, the parameter or builder attribute that holds the Connect frame, call)
    ("simple-dataset", "features", lambda c: SimpleSparkDatasetBuilder.dataset(c, register_creation=False)),
    (
        "simple-datasets",
        "validation_features",
        lambda c: SimpleSparkDatasetBuilder.datasets(validation_features=c, register_creation=False),
    ),
    ("simple-factory", "spark_df", lambda c: SimpleSparkDatasetBuilder.from_spark_dataframe(c)),
    (
        "simple-split-factory",
        "testing",
        lambda c: SimpleSparkDatasetBuilder.from_split_spark_dataframes(testing=c),
    ),
    (
        "simple-build-split",
        "feature_data",
        lambda c: SimpleSparkDatasetBuilder().add_feature_data(c).add_train_test_valid_splits().build(),
    ),
    ("simple-build", "test_data", lambda c: SimpleSparkDatasetBuilder().add_feature_test_data(c).build()),
    (
        "bias-dataset",
        "features",
        lambda c: BiasSparkDatasetBuilder.dataset(c, bias_params=PARAMS, register_creation=False),
    ),
    (
        "bias-datasets",
        "training_features",
        lambda c: BiasSparkDatasetBuilder.datasets(c, bias_params=PARAMS, register_creation=False),
    ),
    (
        "bias-factory",
        "spark_df",
        lambda c: BiasSparkDatasetBuilder.from_spark_dataframe(c, protected_feature="g"),
    ),
    (
        "bias-split-factory",
        "validation",
        lambda c: BiasSparkDatasetBuilder.from_split_spark_dataframes(validation=c, protected_feature="g"),
    ),
    (
        "bias-build",
        "training_data",
        lambda c: BiasSparkDatasetBuilder().add_feature_training_data(c).add_protected_name("g").build(),
    ),
]


@pytest.mark.parametrize("parameter, call", [c[1:] for c in CONNECT_CALLS], ids=[c[0] for c in CONNECT_CALLS])
def test_frames_of_a_connect_session_are_refused_before_any_job(connect_frame, parameter, call, count_jobs):
    with count_jobs() as jobs, pytest.raises(TypeError) as raised:
        call(connect_frame)
    assert str(raised.value) == parameter + CONNECT_REFUSAL
    assert jobs.count == 0
