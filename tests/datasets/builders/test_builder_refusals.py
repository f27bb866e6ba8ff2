"""Refusals of the builders that tell the caller what to do: split weights that are not three
numbers, frames of a Spark Connect session, column names the data do not hold, and which of two
faults is refused first."""

import numpy as np
import pandas as pd
import pytest

from morvik.biasparams import BiasParams
from morvik.config import set_config_value
from spark import _checks
from spark.datasets.builders.bias_dataset_builder import BiasSparkDatasetBuilder
from spark.datasets.builders.simple_dataset_builder import DatasetError, SimpleSparkDatasetBuilder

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


def unknown(*names):
    return "The features {" + ", ".join(repr(name) for name in names) + "} are not in the set"


def removal_refusal():
    """The message of the list removal that fails when a protected column leaves no plain feature."""
    with pytest.raises(ValueError) as raised:
        [].remove("g")
    return str(raised.value)


def simple_dataset(df, halves, **kwargs):
    return SimpleSparkDatasetBuilder.dataset(df, label="y", register_creation=False, **kwargs)


def simple_datasets(df, halves, **kwargs):
    return SimpleSparkDatasetBuilder.datasets(
        halves[0], None, halves[1], label="y", register_creation=False, **kwargs
    )


def bias_dataset(df, halves, **kwargs):
    return BiasSparkDatasetBuilder.dataset(
        df, label="y", bias_params=PARAMS, register_creation=False, **kwargs
    )


def bias_datasets(df, halves, **kwargs):
    return BiasSparkDatasetBuilder.datasets(
        halves[0], halves[1], label="y", bias_params=PARAMS, register_creation=False, **kwargs
    )


NAME_REFUSALS = [
    # (case id, one-call operation, arguments, error class, message)
    ("cat", simple_dataset, {"cat_col": ["gg"]}, DatasetError, unknown("gg")),
    # The categorical step sees the names sorted once id names are given, and says so.
    (
        "cat-sorted",
        simple_dataset,
        {"cat_col": ["zz", "g", "aa"], "id_col": []},
        DatasetError,
        unknown("aa", "zz"),
    ),
    ("id", simple_dataset, {"id_col": ["idd"]}, DatasetError, unknown("idd")),
    ("id-is-target", simple_dataset, {"id_col": ["y"], "cat_col": ["gg"]}, DatasetError, unknown("y")),
    ("date", simple_dataset, {"date_col": "dd", "convert_date_cols": True}, DatasetError, unknown("dd")),
    (
        "prediction",
        simple_dataset,
        {"prediction": "pp", "cat_col": ["g"]},
        ValueError,
        "pp not in training data",
    ),
    ("split-cat", simple_datasets, {"cat_col": ["g", "gg"]}, DatasetError, unknown("gg")),
    ("split-id", simple_datasets, {"id_col": ["idd"]}, DatasetError, unknown("idd")),
    ("split-date", simple_datasets, {"date_col": ["dd"], "cont_col": ["id"]}, DatasetError, unknown("dd")),
    ("bias-cat", bias_dataset, {"cat_col": ["g", "gg"]}, DatasetError, unknown("gg")),
    ("bias-date", bias_dataset, {"date_col": ["dd"]}, DatasetError, unknown("dd")),
    ("bias-prediction", bias_dataset, {"prediction": "pp"}, ValueError, "pp not in training data"),
    ("bias-protected-is-id", bias_dataset, {"id_col": ["g"]}, ValueError, removal_refusal()),
    ("bias-protected-is-prediction", bias_dataset, {"prediction": "g"}, ValueError, removal_refusal()),
    ("bias-split-id", bias_datasets, {"id_col": ["idd"]}, DatasetError, unknown("idd")),
    ("bias-split-prediction", bias_datasets, {"prediction": "pp"}, ValueError, "pp not in training data"),
    ("bias-split-protected-is-date", bias_datasets, {"date_col": ["g"]}, ValueError, removal_refusal()),
]


@pytest.mark.parametrize(
    "operation, kwargs, error, message", [c[1:] for c in NAME_REFUSALS], ids=[c[0] for c in NAME_REFUSALS]
)
def test_names_the_data_lack_are_refused_before_any_job(
    frame, halves, operation, kwargs, error, message, count_jobs
):
    # Each name is refused as the role steps or the dataset's construction refuse it, but
    # from the schema alone: no guess, split or count runs first.
    with count_jobs() as jobs, pytest.raises(error) as raised:
        operation(frame, halves, **kwargs)
    assert type(raised.value) is error and str(raised.value) == message
    assert jobs.count == 0


@pytest.mark.parametrize("operation", [bias_dataset, bias_datasets], ids=["dataset", "datasets"])
def test_a_retained_protected_column_may_be_an_id(frame, halves, operation):
    dataset = operation(frame, halves, id_col=["g"], remove_protected_from_features=False)
    assert dataset.id_feature_names == ("g",) and dataset.protected_name == "g"


def test_a_protected_column_named_as_the_target_is_refused_before_any_job(frame, count_jobs):
    with count_jobs() as jobs, pytest.raises(ValueError) as raised:
        BiasSparkDatasetBuilder.dataset(frame, bias_params=BiasParams(protected="y"), register_creation=False)
    assert str(raised.value) == removal_refusal()
    assert jobs.count == 0


@pytest.mark.parametrize(
    "operation",
    [simple_dataset, simple_datasets, bias_dataset, bias_datasets],
    ids=["simple-dataset", "simple-datasets", "bias-dataset", "bias-datasets"],
)
def test_a_one_call_operation_tells_each_frame_from_a_connect_frame_once(
    frame, halves, operation, recorded, monkeypatch
):
    # The factory and ``build`` that the operation runs trust the frames it has checked.
    asked = []
    told = _checks.is_connect_dataframe

    def is_connect_dataframe(value):
        asked.append(value)
        return told(value)

    monkeypatch.setattr(_checks, "is_connect_dataframe", is_connect_dataframe)
    operation(frame, halves)
    given = (frame, *halves)
    assert [sum(value is df for value in asked) for df in given] == (
        [1, 0, 0] if operation in (simple_dataset, bias_dataset) else [0, 1, 1]
    )


WRONG_FRAME = pd.DataFrame({"g": ["a"], "y": [0]})
# What needs a Spark frame, with the parameter its refusal names. The frames of the split
# operations are optional (None stands for an empty segment), the others are not.
NOT_A_FRAME = [
    # (case id, the parameter refused, call with a Spark frame and what is no Spark frame, the latter)
    (
        "simple-factory-pandas",
        "spark_df",
        lambda df, o: SimpleSparkDatasetBuilder.from_spark_dataframe(o),
        WRONG_FRAME,
    ),
    (
        "simple-factory-none",
        "spark_df",
        lambda df, o: SimpleSparkDatasetBuilder.from_spark_dataframe(o),
        None,
    ),
    (
        "simple-split-factory-pandas",
        "validation",
        lambda df, o: SimpleSparkDatasetBuilder.from_split_spark_dataframes(df, o),
        WRONG_FRAME,
    ),
    ("simple-dataset-pandas", "features", lambda df, o: SimpleSparkDatasetBuilder.dataset(o), WRONG_FRAME),
    ("simple-dataset-none", "features", lambda df, o: SimpleSparkDatasetBuilder.dataset(o), None),
    (
        "simple-datasets-pandas",
        "testing_features",
        lambda df, o: SimpleSparkDatasetBuilder.datasets(df, None, None, None, o),
        WRONG_FRAME,
    ),
    (
        "bias-factory-pandas",
        "spark_df",
        lambda df, o: BiasSparkDatasetBuilder.from_spark_dataframe(o, protected_feature="g"),
        WRONG_FRAME,
    ),
    (
        "bias-factory-none",
        "spark_df",
        lambda df, o: BiasSparkDatasetBuilder.from_spark_dataframe(o, protected_feature="g"),
        None,
    ),
    (
        "bias-split-factory-pandas",
        "validation",
        lambda df, o: BiasSparkDatasetBuilder.from_split_spark_dataframes(df, o, protected_feature="g"),
        WRONG_FRAME,
    ),
    (
        "bias-dataset-pandas",
        "features",
        lambda df, o: BiasSparkDatasetBuilder.dataset(o, bias_params=PARAMS),
        WRONG_FRAME,
    ),
    (
        "bias-dataset-none",
        "features",
        lambda df, o: BiasSparkDatasetBuilder.dataset(o, bias_params=PARAMS),
        None,
    ),
    (
        "bias-datasets-pandas",
        "testing_features",
        lambda df, o: BiasSparkDatasetBuilder.datasets(df, None, o, bias_params=PARAMS),
        WRONG_FRAME,
    ),
]


@pytest.mark.parametrize(
    "parameter, call, other", [c[1:] for c in NOT_A_FRAME], ids=[c[0] for c in NOT_A_FRAME]
)
def test_refuses_what_is_not_a_spark_frame(frame, created, count_jobs, parameter, call, other):
    with (
        count_jobs() as counted,
        pytest.raises(TypeError, match=rf"^{parameter} must be a pyspark\.sql\.DataFrame"),
    ):
        call(frame, other)
    assert counted.count == 0
    assert created == []


NOT_NAMES = 5  # a role argument that is no list of names: making it one fails with a TypeError
FIRST_OF_TWO_FAULTS = [
    # (case id, call with a role argument that is no list of names and another fault, the first
    # refusal: the class and its message, or None for a TypeError of the names). The simple
    # builder makes the names lists before it looks at the target or the frames' columns; the
    # bias builder first refuses its target and protected column.
    (
        "simple-factory-target",
        lambda df: SimpleSparkDatasetBuilder.from_spark_dataframe(
            df, target_feature="t", cont_features=NOT_NAMES
        ),
        None,
    ),
    (
        "simple-dataset-target",
        lambda df: SimpleSparkDatasetBuilder.dataset(
            df, label="t", cont_col=NOT_NAMES, register_creation=False
        ),
        None,
    ),
    (
        "simple-split-factory-repeated-column",
        lambda df: SimpleSparkDatasetBuilder.from_split_spark_dataframes(
            df.select("id", "id", "y"), cont_features=NOT_NAMES
        ),
        None,
    ),
    (
        "bias-factory-target",
        lambda df: BiasSparkDatasetBuilder.from_spark_dataframe(
            df, target_feature="t", cont_features=NOT_NAMES, protected_feature="g"
        ),
        (DatasetError, "Target feature t not present in dataframe."),
    ),
    (
        "bias-factory-protected",
        lambda df: BiasSparkDatasetBuilder.from_spark_dataframe(
            df, cont_features=NOT_NAMES, protected_feature="p"
        ),
        (DatasetError, "Protected feature p not present in dataframe."),
    ),
    (
        "bias-dataset-target",
        lambda df: BiasSparkDatasetBuilder.dataset(
            df, label="t", cont_col=NOT_NAMES, bias_params=PARAMS, register_creation=False
        ),
        (DatasetError, "Target feature t not present in dataframe."),
    ),
    (
        "bias-split-factory-protected",
        lambda df: BiasSparkDatasetBuilder.from_split_spark_dataframes(
            df, cont_features=NOT_NAMES, protected_feature="p"
        ),
        (DatasetError, "Protected feature p not present in training dataframe."),
    ),
    (
        "bias-datasets-protected",
        lambda df: BiasSparkDatasetBuilder.datasets(
            df, cont_col=NOT_NAMES, bias_params=BiasParams(protected="p"), register_creation=False
        ),
        (DatasetError, "Protected feature p not present in training dataframe."),
    ),
]


@pytest.mark.parametrize(
    "call, first", [c[1:] for c in FIRST_OF_TWO_FAULTS], ids=[c[0] for c in FIRST_OF_TWO_FAULTS]
)
def test_which_of_two_faults_is_refused_first(frame, count_jobs, call, first):
    error, message = first if first is not None else (TypeError, "'int' object is not iterable")
    with count_jobs() as jobs, pytest.raises(error) as raised:
        call(frame)
    assert type(raised.value) is error and str(raised.value) == message
    assert jobs.count == 0
