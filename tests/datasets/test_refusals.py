"""Refusals of the datasets that tell the caller what to do: statistics of columns that are not
numeric, segments of a Spark Connect session, and data of a stopped session."""

import datetime
import json
import math
import os
import statistics
import subprocess
import sys
from decimal import Decimal

import pandas as pd
import pytest

from morvik.datasets import DatasetSegment, SimpleDataset
from spark._checks import not_implemented_on_connect, require_classic_frame
from spark.datasets.base_spark_dataset import BaseSparkDatasetMixin


class Dataset(BaseSparkDatasetMixin, SimpleDataset):
    """A concrete dataset over the mixin, without checksums."""


NUMERIC_TYPES = ["tinyint", "smallint", "int", "bigint", "float", "double", "decimal(5,2)", "decimal(38,18)"]
# Dates and timestamps have a median and quantiles (values of their own type), but no mean.
TIME_TYPES = ["date", "timestamp", "timestamp_ntz"]
OTHER_TYPES = ["string", "boolean", *TIME_TYPES, "binary", "array<int>"]
OTHER_VALUES = {
    "string": ["1", "2", "x", "4"],
    "boolean": [True, False, True, True],
    "date": [datetime.date(2024, 1, d) for d in (1, 2, 3, 4)],
    "timestamp": [datetime.datetime(2024, 1, d, 12, 30) for d in (1, 2, 3, 4)],
    "timestamp_ntz": [datetime.datetime(2024, 1, d, 23, 59, 59) for d in (1, 2, 3, 4)],
    "binary": [bytearray(b"a"), bytearray(b"b"), bytearray(b"c"), bytearray(b"d")],
    "array<int>": [[1], [2], [3], [4]],
}
VALUES = [1, 2, 3, 4]


def column_name(type_name):
    # Column names are data: blanks, dots and brackets reach the message as they are.
    return f"v {type_name}.x"


def numeric_value(type_name, value):
    if type_name.startswith("decimal"):
        return Decimal(value)
    if type_name in ("float", "double"):
        return float(value)
    return value


@pytest.fixture(scope="module")
def typed(spark_session):
    """One column of every numeric and of several other types, over four rows in three segments."""
    types = NUMERIC_TYPES + OTHER_TYPES
    names = [column_name(t) for t in types]
    schema = ", ".join(f"`{name}` {t}" for name, t in zip(names, types, strict=True)) + ", t int"
    rows = []
    for i, value in enumerate(VALUES):
        numbers = [numeric_value(t, value) for t in NUMERIC_TYPES]
        others = [OTHER_VALUES[t][i] for t in OTHER_TYPES]
        rows.append((*numbers, *others, i % 2))
    frames = [spark_session.createDataFrame(part, schema) for part in (rows[:2], rows[2:3], rows[3:])]
    return Dataset(*frames, feature_names=names, categorical_features=names, target_name="t")


MEANS = [
    # (statistic named in the message, call)
    ("The mean", lambda d, name: d.mean(name)),
    ("The combined standard deviation", lambda d, name: d.feature_combined_std(d, name)),
]
PERCENTILES = [
    ("The median", lambda d, name: d.median(name, DatasetSegment.ALL, "")),
    ("Quantiles", lambda d, name: d.quantiles(name, [0.25, 0.75])),
]
REFUSALS = [
    pytest.param(statistic, call, type_name, id=f"{statistic}-{type_name}")
    for statistic, call in MEANS + PERCENTILES
    for type_name in OTHER_TYPES
    if not (type_name in TIME_TYPES and (statistic, call) in PERCENTILES)
]


def refusal(statistic, name, type_text, where=""):
    return (
        f'{statistic} needs a numeric column, but column "{name}"{where} is of type {type_text}: use a '
        "byte, short, integer, long, float, double or decimal column, or cast this one to a numeric type."
    )


@pytest.mark.parametrize("statistic, call, type_name", REFUSALS)
def test_statistics_of_a_column_that_is_not_numeric_are_refused(
    typed, type_name, statistic, call, ansi, count_jobs
):
    # With ANSI on Spark would fail to cast a text to a number; with it off it would report NaN.
    name = column_name(type_name)
    with count_jobs() as jobs, pytest.raises(TypeError) as raised:
        call(typed, name)
    assert str(raised.value) == refusal(statistic, name, type_name)
    assert jobs.count == 0


@pytest.mark.parametrize("type_name", NUMERIC_TYPES)
def test_statistics_of_numbers_of_every_width(typed, type_name, ansi):
    name = column_name(type_name)
    assert typed.mean(name) == 2.5
    assert typed.median(name) == 2
    assert typed.quantiles(name, [0.25, 0.75]) == [1, 3]
    # The dataset united with itself: every value twice.
    assert typed.feature_combined_std(typed, name) == pytest.approx(statistics.stdev(VALUES * 2))


@pytest.mark.parametrize("type_name", TIME_TYPES)
def test_median_and_quantiles_of_dates_and_timestamps_are_of_their_type(typed, type_name, ansi):
    name = column_name(type_name)
    values = OTHER_VALUES[type_name]
    median = typed.median(name)
    assert (type(median), median) == (type(values[1]), values[1])
    assert typed.quantiles(name, [0.25, 0.75]) == [values[0], values[2]]
    assert typed.quantiles(name, [0.0, 1.0], DatasetSegment.TRAINING) == values[:2]
    assert typed.median(name, mask="t = 1") == values[1]
    # Without a value the median and every quantile stay NaN, as for numbers.
    assert math.isnan(typed.median(name, mask="t > 5"))
    assert all(math.isnan(q) for q in typed.quantiles(name, [0.1, 0.9], mask="t > 5"))


def test_statistics_of_a_numeric_column_without_values_stay_nan(typed, ansi):
    name = column_name("int")
    assert math.isnan(typed.mean(name, mask="t > 5"))
    assert all(math.isnan(q) for q in typed.quantiles(name, [0.5], DatasetSegment.TESTING, "t > 5"))


def test_combined_std_refuses_the_other_datasets_column_that_is_not_numeric(spark_session, typed):
    name = column_name("int")
    other = Dataset(
        spark_session.createDataFrame([("a", 0)], f"`{name}` string, t int"),
        feature_names=[name],
        categorical_features=[name],
    )
    with pytest.raises(TypeError) as raised:
        typed.feature_combined_std(other, name)
    assert str(raised.value) == refusal(
        "The combined standard deviation", name, "string", where=" in the other dataset"
    )


CONNECT_REFUSAL = (
    " is a Spark Connect DataFrame, but Spark datasets need a classic Spark session: create the session "
    "with SparkSession.builder.master(...).getOrCreate() (not .remote(...)) and build the DataFrames in it."
)


@pytest.mark.parametrize(
    "segments, parameter",
    [
        ({"training_data": "connect"}, "training_data"),
        ({"validation_data": "classic", "testing_data": "connect"}, "testing_data"),
        ({"training_data": "classic", "validation_data": "connect"}, "validation_data"),
    ],
)
def test_segments_of_a_connect_session_are_refused_before_any_job(
    spark_session, connect_frame, segments, parameter, count_jobs
):
    classic = spark_session.createDataFrame([(1, 0)], "a int, t int")
    given = {key: connect_frame if kind == "connect" else classic for key, kind in segments.items()}
    with count_jobs() as jobs, pytest.raises(TypeError) as raised:
        Dataset(**given, feature_names=["a"], categorical_features=["a"])
    assert str(raised.value) == parameter + CONNECT_REFUSAL
    assert jobs.count == 0


def _refuse_for_datasets(value):
    require_classic_frame(value, "frame")


def _refuse_for_predictions(value):
    not_implemented_on_connect(value, "The calculation", "reads the frame's partitions")


# The datasets and the predictions calculation tell Connect frames from classic ones alike.
SESSION_CHECKS = [
    pytest.param(_refuse_for_datasets, TypeError, id="datasets"),
    pytest.param(_refuse_for_predictions, NotImplementedError, id="predictions"),
]


@pytest.mark.parametrize("check, error", SESSION_CHECKS)
@pytest.mark.parametrize("subclassed", [False, True], ids=["frame", "subclass"])
def test_both_session_checks_refuse_a_connect_frame(connect_frame, check, error, subclassed):
    frame = connect_frame
    if subclassed:
        frame = object.__new__(type("UsersFrame", (type(connect_frame),), {}))
    with pytest.raises(error):
        check(frame)


@pytest.mark.parametrize("check", [p.values[0] for p in SESSION_CHECKS], ids=["datasets", "predictions"])
@pytest.mark.parametrize("kind", ["classic", "pandas", "none"])
def test_both_session_checks_pass_what_is_not_a_connect_frame(spark_session, check, kind):
    value = {
        "classic": lambda: spark_session.createDataFrame([(1,)], "a int"),
        "pandas": lambda: pd.DataFrame({"a": [1]}),
        "none": lambda: None,
    }[kind]()
    check(value)


STOPPED_PROBE = """
import json, sys
sys.path[:0] = {paths!r}
from spark_testing import local_session
from morvik.biasparams import BiasParams
from morvik.dataprofile import FeatureType
from morvik.datasets import DatasetSegment
from spark.datasets.builders import BiasSparkDatasetBuilder, SimpleSparkDatasetBuilder

session = local_session("stopped-session", master="local[1]", shuffle_partitions=2)
frame = session.range(40).selectExpr(
    "double(id) as x", "string(id % 2) as g", "int(id % 3 = 0) as y", "int(id % 2) as p"
)
dataset = BiasSparkDatasetBuilder.dataset(
    frame, label="y", prediction="p", cat_col=["g"], bias_params=BiasParams(protected="g"),
    register_creation=False,
)
simple = SimpleSparkDatasetBuilder.dataset(frame, label="y", cat_col=["g"], register_creation=False)
predictions = frame.select("y", "g", "p")
for cached in (dataset, simple):
    cached.cache_predictions(predictions, "p", "")
dataset.median("x")  # kept by the memo of get_segment_data
dataset.get_predictions_cache().get_data("p = 1")  # kept by the memo of the cache
values = dataset.feature("x")
# What needs no query once known: names, and counts already made, which are remembered.
answers = {{
    "names": lambda: (
        dataset.feature_names, dataset.all_feature_names, dataset.categorical_features,
        dataset.continuous_features, dataset.id_feature_names, dataset.date_feature_names,
        dataset.target_name, dataset.prediction_name, dataset.protected_name, dataset.name,
        dataset.get_restricted_features(), dataset.get_protected_metric_calculation_params(),
    ),
    "kinds": lambda: (
        dataset.number_of_features, dataset.has_predictions, dataset.target_categorical,
        dataset.prediction_categorical, dataset.is_categorical_feature("g"), str(dataset.data_backend),
    ),
    "checksums": lambda: (dataset.checksum, dataset.overall_checksum, simple.overall_checksum),
    "counts made": lambda: (dataset.number_of_samples, dataset.filter_count("x > 3")),
    "names of the predictions": lambda: [
        (cache.get_target(), cache.get_protected(), cache.get_predicted())
        for cache in (dataset.get_predictions_cache(), simple.get_predictions_cache())
    ],
}}
operations = {{
    "the dataset": {{
        "median": lambda: dataset.median("x"),
        "median with a mask": lambda: dataset.median("x", mask="x > 3"),
        "mean of a segment": lambda: dataset.mean("x", dataset_segment=DatasetSegment.TRAINING),
        "categories of the protected column": lambda: dataset.get_feature_categories("g"),
        "all_identical": lambda: dataset.all_identical("g", DatasetSegment.VALIDATION),
        "feature with a mask": lambda: dataset.feature("x", "x > 3"),
        "feature_testing": lambda: dataset.feature_testing("x"),
        "get_segment_data": lambda: dataset.get_segment_data("y", DatasetSegment.VALIDATION, "x > 1"),
        "filter_count": lambda: dataset.filter_count("x > 5"),
        "histogram": lambda: dataset.histogram("x"),
        "data profile": lambda: dataset.generate_data_profile(),
        "profile of a feature": lambda: dataset.get_feature_profile("x", values, FeatureType.Continuous),
        "number_of_training_samples": lambda: dataset.number_of_training_samples,
        "number_of_testing_samples of another dataset": lambda: simple.number_of_testing_samples,
        "to_dataframe": lambda: dataset.to_dataframe(),
        "filter": lambda: dataset.filter("x > 3"),
        "filter of a segment, simple dataset": lambda: simple.filter("x > 3", DatasetSegment.TESTING),
        "ordering check": lambda: dataset.check_column_ordering_violations("x", "y"),
        "duplicate check": lambda: dataset.check_duplicate_row_violations(),
        "missing id check": lambda: dataset.check_missing_ids("x", []),
        "metric inputs": lambda: dataset.get_metric_calculation_params(),
        "metric inputs, simple dataset": lambda: simple.get_metric_calculation_params("x > 1"),
        "compare_feature": lambda: dataset.compare_feature(dataset, "g"),
        "compare_feature, simple dataset": lambda: simple.compare_feature(simple, "x"),
        "is_numerical": lambda: dataset.is_numerical("X"),
        "protected": lambda: dataset.protected,
        "protected_validation": lambda: dataset.protected_validation,
        "features": lambda: dataset.features,
        "target_testing": lambda: dataset.target_testing,
        "prediction": lambda: dataset.prediction,
        "id_features_training": lambda: simple.id_features_training,
    }},
    "the predictions": {{
        "cached predictions": lambda: dataset.get_predictions_cache().get_data(),
        "cached predictions remembered": lambda: dataset.get_predictions_cache().get_data("p = 1"),
        "cached predictions, simple dataset": lambda: simple.get_predictions_cache().get_data("p = 0"),
        "predictions cached anew": lambda: dataset.cache_predictions(predictions, "p", "p = 1"),
        "predictions cached anew, simple dataset": lambda: simple.cache_predictions(predictions, "p", ""),
    }},
}}


def outcomes():
    found = {{}}
    for holder, table in operations.items():
        for name, operation in table.items():
            try:
                operation()
                found[name] = None
            except Exception as error:
                found[name] = [type(error).__name__, str(error)]
    return found


def answered():
    return {{name: repr(answer()) for name, answer in answers.items()}}


known = answered()
session.stop()
report = {{"known": known, "stopped": outcomes(), "known when stopped": answered()}}
local_session("another-session", master="local[1]", shuffle_partitions=2)
report["after a new session"] = outcomes()
report["holders"] = {{name: holder for holder, table in operations.items() for name in table}}
print(json.dumps(report))
"""


def test_a_dataset_of_a_stopped_session_says_so():
    # Only one Spark context lives in a process, and the tests share theirs: the dataset's own
    # session is started and stopped in a process of its own.
    import spark
    import spark_testing

    paths = [os.path.dirname(os.path.dirname(spark.__file__)), os.path.dirname(spark_testing.__file__)]
    out = subprocess.run(
        [sys.executable, "-c", STOPPED_PROBE.format(paths=paths)],
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert out.returncode == 0, out.stderr[-3000:]
    report = json.loads(out.stdout.strip().splitlines()[-1])
    stopped = {
        name: [
            "RuntimeError",
            f"The Spark session of {holder} is stopped, so its data can no longer be read: build "
            f"{holder} again in a running session.",
        ]
        for name, holder in report["holders"].items()
    }
    for scenario in ("stopped", "after a new session"):
        assert report[scenario] == stopped, scenario
    # Names, and counts already made, are given as before.
    assert report["known when stopped"] == report["known"]
