import datetime
import decimal
import inspect
import math
from decimal import Decimal
from fractions import Fraction
from typing import Any, Iterable, List, Optional, Tuple, Union

import numpy as np
import pandas as pd
import pytest
from pyspark.ml.linalg import Vectors, VectorUDT
from pyspark.sql import functions as F
from pyspark.sql import types as T
from pyspark.sql.dataframe import DataFrame

from morvik.dataprofile import DataProfile, FeatureDataProfile, FeatureType
from morvik.datasets import DataBackend, DatasetSegment, SimpleDataset
from spark.datasets.base_spark_dataset import BaseSparkDatasetMixin

NAN = float("nan")
INF = float("inf")
UTC = datetime.UTC


class Dataset(BaseSparkDatasetMixin, SimpleDataset):
    """A concrete dataset over the mixin, laid out as the real datasets are."""


def split_three(spark_session, rows, schema):
    """The rows as three segments (training gets the first half, testing the last row)."""
    half = max(len(rows) // 2, 1) if len(rows) > 1 else len(rows)
    parts = [rows[:half], rows[half:-1] if len(rows) > 2 else [], rows[-1:] if len(rows) > 1 else []]
    return [spark_session.createDataFrame(part, schema) for part in parts]


def build(spark_session, rows, schema, cls=Dataset, **roles):
    training, validation, testing = split_three(spark_session, rows, schema)
    return cls(training_data=training, validation_data=validation, testing_data=testing, **roles)


def single(spark_session, values, type_name, name="v", **kwargs):
    """A dataset of one categorical feature ``name`` of the given type and a target t."""
    quoted = name.replace("`", "``")
    schema = f"`{quoted}` {type_name}, t int"
    rows = [(value, i % 2) for i, value in enumerate(values)]
    return build(spark_session, rows, schema, feature_names=[name], categorical_features=[name], **kwargs)


def same_float(a, b):
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return a == b


# --- declaration ---------------------------------------------------------------------------

ALL = DatasetSegment.ALL
SEGMENT = {"name": str, "dataset_segment": DatasetSegment, "mask": str}
# The mean, median and quantiles of a decimal column are decimals; of any other numeric column, floats
# (an integer median is an int, which a float annotation admits).
STATISTIC = Union[float, Decimal]
# The median and quantiles are values of the column itself, which may also be a date or a timestamp:
# declared a float or Any, so that a numeric column's value converts without a cast.
PERCENTILE = Union[float, Any]
# A member documented in its own words rather than by a fixed text.
DOCUMENTED = "documented"
DECLARATIONS = [
    # (member, memoised, parameters with their defaults, annotations, documentation)
    (
        "get_feature_profile",
        False,
        {"feature": None, "feature_vals": None, "atype": None},
        {"feature": str, "feature_vals": DataFrame, "atype": FeatureType, "return": FeatureDataProfile},
        "Generate a feature profile for a single feature",
    ),
    (
        "generate_data_profile",
        False,
        {"group_by": None},
        {"group_by": Optional[str], "return": DataProfile},
        "Create a data profile record",
    ),
    ("histogram", False, {"feature_name": None, "bins": 15}, {"feature_name": str, "bins": int}, DOCUMENTED),
    (
        "get_segment_data",
        True,
        {"name": None, "dataset_segment": ALL, "mask": ""},
        {**SEGMENT, "return": DataFrame},
        DOCUMENTED,
    ),
    (
        "filter_count",
        True,
        {"condition": None, "dataset_segment": ALL},
        {"condition": str, "dataset_segment": DatasetSegment, "return": int},
        DOCUMENTED,
    ),
    ("feature_min", False, {"name": None, "dataset_segment": ALL, "mask": ""}, SEGMENT, DOCUMENTED),
    (
        "feature_max",
        False,
        {"name": None, "dataset_segment": ALL, "mask": ""},
        {**SEGMENT, "return": Any},
        DOCUMENTED,
    ),
    (
        "feature_combined_std",
        False,
        {"other_dataset": None, "name": None, "dataset_segment": ALL, "mask": ""},
        {"other_dataset": "AbstractDataset[DataFrame, DataFrame]", **SEGMENT, "return": Optional[float]},
        DOCUMENTED,
    ),
    (
        "get_feature_categories",
        False,
        {"name": None, "dataset_segment": ALL, "mask": ""},
        {**SEGMENT, "return": Tuple[Any, ...]},
        DOCUMENTED,
    ),
    (
        "all_identical",
        False,
        {"name": None, "dataset_segment": ALL, "mask": ""},
        {**SEGMENT, "return": bool},
        DOCUMENTED,
    ),
    (
        "median",
        False,
        {"name": None, "dataset_segment": ALL, "mask": ""},
        {**SEGMENT, "return": PERCENTILE},
        DOCUMENTED,
    ),
    (
        "mean",
        False,
        {"name": None, "dataset_segment": ALL, "mask": ""},
        {**SEGMENT, "return": STATISTIC},
        DOCUMENTED,
    ),
    (
        "quantiles",
        False,
        {"name": None, "quantile_vals": None, "dataset_segment": ALL, "mask": ""},
        {**SEGMENT, "quantile_vals": List[float], "return": List[PERCENTILE]},
        DOCUMENTED,
    ),
    (
        "check_column_ordering_violations",
        False,
        {"gt_feature": None, "lt_feature": None, "ids": None},
        {"gt_feature": str, "lt_feature": str, "ids": Optional[Tuple[str, ...]], "return": Iterable},
        DOCUMENTED,
    ),
    (
        "check_duplicate_row_violations",
        False,
        {"duplicate_features_subset": None, "ids": None},
        {
            "duplicate_features_subset": Optional[Tuple[str, ...]],
            "ids": Optional[Tuple[str, ...]],
            "return": Iterable,
        },
        DOCUMENTED,
    ),
    (
        "check_missing_ids",
        False,
        {"id_feature": None, "primary_ids": None},
        {"id_feature": str, "primary_ids": Optional[List[str]], "return": Iterable},
        DOCUMENTED,
    ),
    (
        "get_metric_calculation_params",
        False,
        {"condition": ""},
        {"condition": str, "return": Tuple},
        DOCUMENTED,
    ),
]


@pytest.mark.parametrize(
    "member, memoised, parameters, annotations, doc", DECLARATIONS, ids=[d[0] for d in DECLARATIONS]
)
def test_analysis_member_declarations(member, memoised, parameters, annotations, doc):
    function = vars(BaseSparkDatasetMixin)[member]
    assert hasattr(function, "cache_info") is memoised
    if memoised:
        assert function.cache_info().maxsize == 128
    signature = inspect.signature(function)
    declared = list(signature.parameters.values())[1:]
    empty = inspect.Parameter.empty
    assert {p.name: (None if p.default is empty else p.default) for p in declared} == parameters
    assert [p.name for p in declared] == list(parameters)
    assert all(p.kind is p.POSITIONAL_OR_KEYWORD for p in declared)
    assert function.__annotations__ == annotations
    if doc is DOCUMENTED:
        assert function.__doc__ and function.__doc__.strip()
    else:
        assert function.__doc__ == doc


# --- segment data, filtered counts, metric inputs ------------------------------------------

MAIN_SCHEMA = "`a b` string, `x.y` double, n int, id long, d date, t int"
DAY = datetime.date(2024, 1, 1)
MAIN_SEGMENTS = {
    DatasetSegment.TRAINING: [
        ("p", 1.5, 1, 1, DAY, 0),
        ("q", None, 2, 2, datetime.date(2024, 1, 2), 1),
        ("p", NAN, 3, 3, None, 1),
    ],
    DatasetSegment.VALIDATION: [
        ("r", 4.0, 4, 4, datetime.date(2024, 1, 3), 0),
        (None, 2.5, None, 5, datetime.date(2024, 1, 4), 1),
    ],
    DatasetSegment.TESTING: [("q", -1.0, 6, None, datetime.date(2024, 1, 5), 0)],
}
ALL_ROWS = [row for rows in MAIN_SEGMENTS.values() for row in rows]
MAIN_ROLES = dict(
    feature_names=["a b", "x.y", "n", "id", "d"],
    categorical_features=["a b"],
    continuous_features=["x.y", "n"],
    id_features=["id"],
    date_features=["d"],
)
COLUMNS = ["a b", "x.y", "n", "id", "d", "t"]


def make_main(spark_session, cls=Dataset):
    frames = {seg: spark_session.createDataFrame(rows, MAIN_SCHEMA) for seg, rows in MAIN_SEGMENTS.items()}
    return cls(
        training_data=frames[DatasetSegment.TRAINING],
        validation_data=frames[DatasetSegment.VALIDATION],
        testing_data=frames[DatasetSegment.TESTING],
        **MAIN_ROLES,
    )


@pytest.fixture(scope="module")
def main(spark_session):
    return make_main(spark_session)


def column_of(rows, name):
    return [row[COLUMNS.index(name)] for row in rows]


def collected(frame):
    return [row[0] for row in frame.collect()]


@pytest.mark.parametrize(
    "segment, rows",
    [
        (DatasetSegment.TRAINING, MAIN_SEGMENTS[DatasetSegment.TRAINING]),
        (DatasetSegment.VALIDATION, MAIN_SEGMENTS[DatasetSegment.VALIDATION]),
        (DatasetSegment.TESTING, MAIN_SEGMENTS[DatasetSegment.TESTING]),
        (DatasetSegment.ALL, ALL_ROWS),
        (None, ALL_ROWS),
        ("training", ALL_ROWS),  # no member: all data
    ],
)
@pytest.mark.parametrize("name", ["n", "t"])
def test_segment_data_selects_segment_and_column(main, segment, rows, name):
    frame = main.get_segment_data(name=name, dataset_segment=segment)
    assert frame.columns == [name]
    assert sorted(collected(frame), key=repr) == sorted(column_of(rows, name), key=repr)


@pytest.mark.parametrize(
    "name, segment, mask, expected",
    [
        # The mask may name any column of the segment, the target's as well as a feature's.
        ("t", DatasetSegment.TRAINING, "n > 1", [1, 1]),
        ("t", DatasetSegment.ALL, "`a b` = 'q'", [1, 0]),
        ("n", DatasetSegment.VALIDATION, "t = 0", [4]),
        ("x.y", DatasetSegment.ALL, "id >= 4", [4.0, 2.5]),
    ],
)
def test_segment_data_under_a_mask(main, name, segment, mask, expected):
    frame = main.get_segment_data(name=name, dataset_segment=segment, mask=mask)
    assert frame.columns == [name]
    assert sorted(collected(frame)) == sorted(expected)


def test_segment_data_is_memoised_by_object_and_arguments_as_passed(spark_session, main, count_jobs):
    memo = BaseSparkDatasetMixin.get_segment_data
    assert memo.cache_info().maxsize == 128
    with count_jobs() as jobs:
        by_keyword = main.get_segment_data(name="n", dataset_segment=DatasetSegment.TESTING)
        assert main.get_segment_data(name="n", dataset_segment=DatasetSegment.TESTING) is by_keyword
        by_position = main.get_segment_data("n", DatasetSegment.TESTING)
        assert by_position is not by_keyword
        assert main.get_segment_data("n", DatasetSegment.TESTING) is by_position
        # A default left out and the same value given are two keys as well.
        assert main.get_segment_data(name="n") is not main.get_segment_data(
            name="n", dataset_segment=DatasetSegment.ALL
        )
        # Another dataset with the same data has entries of its own.
        other = make_main(spark_session)
        assert other.get_segment_data(name="n", dataset_segment=DatasetSegment.TESTING) is not by_keyword
    assert jobs.count == 0

    with pytest.raises(TypeError):
        main.get_segment_data(name="n", mask=["n > 1"])


def test_segment_data_that_raises_stores_nothing(main):
    memo = BaseSparkDatasetMixin.get_segment_data
    for _ in range(2):
        before = memo.cache_info()
        with pytest.raises(Exception):  # noqa: B017 - Spark's parse error, whatever its class
            main.get_segment_data(name="n", dataset_segment=DatasetSegment.TRAINING, mask="n >")
        after = memo.cache_info()
        assert after.misses == before.misses + 1 and after.currsize == before.currsize


def test_segment_data_entry_is_dropped_after_128_other_keys(main):
    first = main.get_segment_data(name="n", mask="n > 1000")
    for i in range(128):
        main.get_segment_data(name="n", mask=f"n > {i}")
    again = main.get_segment_data(name="n", mask="n > 1000")
    assert again is not first
    assert main.get_segment_data(name="n", mask="n > 1000") is again


@pytest.mark.parametrize(
    "condition, segment, expected",
    [
        ("", DatasetSegment.ALL, 6),
        ("", DatasetSegment.TRAINING, 3),
        ("", DatasetSegment.VALIDATION, 2),
        ("", DatasetSegment.TESTING, 1),
        ("t = 1", DatasetSegment.ALL, 3),
        ("t = 1", DatasetSegment.TRAINING, 2),
        ("`x.y` > 1", "no member", 4),  # NaN is greater than every number
    ],
)
def test_filter_count_counts_once_per_key(spark_session, condition, segment, expected, count_jobs):
    dataset = make_main(spark_session)
    with count_jobs() as jobs:
        assert dataset.filter_count(condition, segment) == expected
    assert jobs.count == 1
    with count_jobs() as jobs:
        assert dataset.filter_count(condition, segment) == expected
    assert jobs.count == 0


def test_metric_calculation_params(spark_session, main, count_jobs):
    with count_jobs() as jobs:
        frame, prediction, target, protected = main.get_metric_calculation_params()
        filtered = main.get_metric_calculation_params("t = 1")[0]
    assert jobs.count == 0
    assert (prediction, target, protected) == (None, "t", None)
    assert frame.columns == ["a b", "x.y", "n", "t"]
    assert frame.count() == 2 and filtered.count() == 1

    schema = "f string, p int, t int"
    rows = [("x", 1, 0), ("y", 0, 1)]
    predicted = Dataset(
        training_data=spark_session.createDataFrame(rows, schema),
        feature_names=["f", "p"],
        categorical_features=["f", "p"],
        target_name="t",
        prediction_name="p",
    )
    frame, prediction, target, protected = predicted.get_metric_calculation_params()
    assert (frame.columns, prediction, target, protected) == (["f", "t", "p"], "p", "t", None)
    # Built without validation data: the empty validation segment with those columns.
    assert frame.count() == 0


# --- column statistics ---------------------------------------------------------------------

STAT_CASES = [
    # (case id, segment, mask, rows selected)
    ("all", DatasetSegment.ALL, "", ALL_ROWS),
    ("segment", DatasetSegment.TRAINING, "", MAIN_SEGMENTS[DatasetSegment.TRAINING]),
    ("mask", DatasetSegment.ALL, "t = 1", [r for r in ALL_ROWS if r[5] == 1]),
    ("segment-and-mask", DatasetSegment.VALIDATION, "t = 1", [MAIN_SEGMENTS[DatasetSegment.VALIDATION][1]]),
    ("no-rows", DatasetSegment.ALL, "t > 5", []),
]


def inverted_cdf(values, q):
    """The smallest value with at least the share q of the values at or below it."""
    return np.quantile(values, q, method="inverted_cdf").item()


@pytest.mark.parametrize("segment, mask, rows", [c[1:] for c in STAT_CASES], ids=[c[0] for c in STAT_CASES])
def test_statistics_against_pandas(main, segment, mask, rows, ansi):
    kw = dict(dataset_segment=segment, mask=mask)
    values = pd.Series(column_of(rows, "n"), dtype="Int64").dropna().astype(int)
    if values.empty:
        assert main.feature_min("n", **kw) is None and main.feature_max("n", **kw) is None
        assert math.isnan(main.mean("n", **kw)) and math.isnan(main.median("n", **kw))
        quantiles = main.quantiles("n", [0.9, 0.1, 0.5], **kw)
        assert len(quantiles) == 3 and all(math.isnan(q) for q in quantiles)
    else:
        assert main.feature_min("n", **kw) == values.min()
        assert main.feature_max("n", **kw) == values.max()
        assert main.mean("n", **kw) == pytest.approx(values.mean())
        median = main.median("n", **kw)
        assert isinstance(median, int) and median == inverted_cdf(values, 0.5)
        assert main.quantiles("n", [0.9, 0.1], **kw) == [inverted_cdf(values, 0.9), inverted_cdf(values, 0.1)]

    raw = column_of(rows, "a b")
    expected = tuple(sorted(set(raw), key=lambda v: (v is not None, v or "")))
    assert main.get_feature_categories("a b", **kw) == expected
    assert main.all_identical("a b", **kw) is (len(set(raw)) == 1)


def test_median_of_whole_numbers_is_one_of_them(spark_session):
    dataset = single(spark_session, [1, 2, 3, 4], "int")
    assert dataset.median("v") in (1, 2, 3, 4)


def test_mean_of_an_overflowing_decimal_is_nan_in_either_ansi_mode(spark_session, ansi):
    dataset = single(spark_session, [Decimal(10) ** 37] * 20, "decimal(38,0)")
    assert math.isnan(dataset.mean("v"))


# Spark orders NaN above every number, +inf included. The percentiles follow that order on any
# partitioning: numpy's np.sort places NaN last too, and inverted_cdf picks the rank that Spark does.
NAN_ORDER_CASES = {
    "nan-among-numbers": [1.0, NAN, 3.0, NAN, 5.0, 2.0],
    "nulls": [None, 4.0, NAN, None, -1.0, NAN, NAN, 2.5, None],
    "real-infinities": [INF, NAN, 1.0, -INF, NAN, INF, 0.1],
    "zeros-of-either-sign": [-0.0, NAN, 0.0, -0.0, 2.0, -0.0],
    "nan-alone": [NAN, None, NAN],
    "one-number": [NAN, 7.0, NAN],
    "no-nan": [3.0, 0.1, None, 2.0, -INF],
    "many": [NAN if i % 3 == 0 else i % 7 - 2.5 for i in range(41)],
}
NAN_ORDER_LEVELS = [0.0, 0.1, 0.25, 0.5, 2 / 3, 0.7, 0.9, 1.0]


def in_nan_order(values, q, dtype):
    """The value at level q of the non-null values sorted as Spark orders them (NaN last), at the
    rank numpy's inverted_cdf takes: ceil(q n), at least 1."""
    ordered = np.sort(np.array([v for v in values if v is not None], dtype=dtype))
    at = np.quantile(np.arange(ordered.size), q, method="inverted_cdf").item()
    return ordered[at].item()


@pytest.mark.parametrize("partitions", [1, 2, 3, 5])
@pytest.mark.parametrize("values", list(NAN_ORDER_CASES.values()), ids=list(NAN_ORDER_CASES))
def test_percentiles_place_nan_above_every_number_on_any_partitioning(
    spark_session, values, partitions, ansi
):
    rows = [(value, value, i % 2) for i, value in enumerate(values)]
    frame = spark_session.createDataFrame(rows, "d double, f float, t int").repartition(partitions)
    dataset = Dataset(training_data=frame, feature_names=["d", "f"], continuous_features=["d", "f"])
    for name, dtype in (("d", np.float64), ("f", np.float32)):
        quantiles = dataset.quantiles(name, NAN_ORDER_LEVELS)
        median = dataset.median(name)
        expected = [in_nan_order(values, q, dtype) for q in NAN_ORDER_LEVELS]
        assert all(same_float(found, wanted) for found, wanted in zip(quantiles, expected, strict=True))
        assert same_float(median, in_nan_order(values, 0.5, dtype))
        # Values of the column's type (a float's value as a Python float), a zero of either sign as 0.0.
        assert all(type(found) is float for found in [*quantiles, median])
        assert all(math.copysign(1.0, found) == 1.0 for found in [*quantiles, median] if found == 0)
        # The extremes and the average stay Spark's aggregates: NaN is the greatest value.
        assert same_float(dataset.feature_min(name), quantiles[0])
        assert same_float(dataset.feature_max(name), quantiles[-1])
        if any(value != value for value in values if value is not None):
            assert math.isnan(dataset.mean(name))


TINY_SCHEMA = "nul int, same int, half string, z double, nan double, mix double, arr array<int>, t int"
TINY_ROWS = [
    (None, 7, "a", -0.0, NAN, 2.0, [1], 0),
    (None, 7, None, 0.0, NAN, NAN, [1], 1),
    (None, 7, "a", 0.0, NAN, None, [1], 0),
    (None, 7, "a", -0.0, NAN, 1.0, [1], 1),
]
TINY_FEATURES = ["nul", "same", "half", "z", "nan", "mix", "arr"]


@pytest.fixture(scope="module")
def tiny(spark_session):
    return build(
        spark_session, TINY_ROWS, TINY_SCHEMA, feature_names=TINY_FEATURES, categorical_features=TINY_FEATURES
    )


@pytest.mark.parametrize(
    "name, mask, expected",
    [
        ("nul", "", True),  # null is the one value
        ("same", "", True),
        ("half", "", False),  # a value and null are two values
        ("half", "half IS NOT NULL", True),
        ("z", "", True),  # -0.0 and 0.0 are one value to dropDuplicates
        ("nan", "", True),  # so are NaN and NaN
        ("mix", "", False),
        ("mix", "mix IS NULL OR mix = 2.0", False),
        ("arr", "", True),
        ("same", "t > 5", False),  # no rows
    ],
)
def test_all_identical_as_distinct_values_count_it(tiny, name, mask, expected, count_jobs):
    segment_data = tiny.get_segment_data(name=name, mask=mask)
    reference = len(segment_data.dropDuplicates().limit(2).collect()) == 1
    with count_jobs() as jobs:
        assert tiny.all_identical(name, mask=mask) is expected is reference
    assert jobs.count == 1


# Columns of types that Spark orders without being plain numbers, texts or times: the least and
# greatest value decide, and must agree with dropDuplicates.
ORDERED_KIND_CASES = {
    "nulls only": ("SELECT CAST(NULL AS VOID) AS v, id AS t FROM range(4)", True),
    "one day-time interval": ("SELECT INTERVAL '1' DAY AS v, id AS t FROM range(4)", True),
    "two day-time intervals": ("SELECT make_dt_interval(id % 2) AS v, id AS t FROM range(4)", False),
    "one year-month interval": ("SELECT INTERVAL '2' YEAR AS v, id AS t FROM range(4)", True),
    "an interval and null": (
        "SELECT IF(id = 0, NULL, INTERVAL '2' YEAR) AS v, id AS t FROM range(4)",
        False,
    ),
    "arrays of null": ("SELECT array(NULL) AS v, id AS t FROM range(4)", True),
    "structs of intervals": (
        "SELECT named_struct('a', INTERVAL '1' DAY, 'b', id % 2) AS v, id AS t FROM range(4)",
        False,
    ),
}


@pytest.mark.parametrize("query, expected", list(ORDERED_KIND_CASES.values()), ids=list(ORDERED_KIND_CASES))
def test_all_identical_of_other_ordered_types(spark_session, query, expected, ansi, count_jobs):
    frame = spark_session.sql(query).repartition(3)
    dataset = Dataset(training_data=frame, feature_names=["v"], categorical_features=["v"])
    reference = dataset.get_segment_data(name="v").dropDuplicates().limit(2).count() == 1
    with count_jobs() as jobs:
        assert dataset.all_identical("v") is expected is reference
    assert jobs.count == 1


# Inside a user-defined type dropDuplicates tells zeros of both signs and NaN of other bits apart.
VECTOR_CASES = {
    "equal vectors": ([Vectors.dense([1.0, 2.0]), Vectors.dense([1.0, 2.0])], True),
    "dense and sparse": ([Vectors.dense([1.0, 0.0]), Vectors.sparse(2, [0], [1.0])], False),
    "zeros of both signs": ([Vectors.dense([-0.0]), Vectors.dense([0.0])], False),
    "NaN of two bit patterns": ([Vectors.dense([NAN]), Vectors.dense([INF - INF])], False),
    "one NaN twice": ([Vectors.dense([NAN]), Vectors.dense([NAN])], True),
    "a vector and null": ([Vectors.dense([1.0]), None], False),
}


@pytest.mark.parametrize("values, expected", list(VECTOR_CASES.values()), ids=list(VECTOR_CASES))
@pytest.mark.parametrize("nested", [False, True], ids=["vector", "array of vectors"])
def test_all_identical_of_a_user_defined_type_as_drop_duplicates_counts(
    spark_session, values, expected, nested, ansi
):
    schema = T.StructType(
        [
            T.StructField("v", T.ArrayType(VectorUDT()) if nested else VectorUDT()),
            T.StructField("t", T.IntegerType()),
        ]
    )
    rows = [([value] if nested else value, i) for i, value in enumerate(values)]
    frame = spark_session.createDataFrame(rows, schema).repartition(2)
    dataset = Dataset(training_data=frame, feature_names=["v"], categorical_features=["v"])
    reference = dataset.get_segment_data(name="v").dropDuplicates().limit(2).count() == 1
    assert dataset.all_identical("v") is expected is reference


@pytest.mark.parametrize(
    "name, expected",
    [
        ("mix", (None, 1.0, 2.0, NAN)),  # null first, NaN after every number
        ("nul", (None,)),
        ("z", (0.0,)),
        ("half", (None, "a")),
    ],
)
def test_categories_sorted_in_spark_order(tiny, name, expected):
    categories = tiny.get_feature_categories(name)
    assert len(categories) == len(expected)
    assert all(same_float(a, b) for a, b in zip(categories, expected, strict=True))


@pytest.mark.parametrize(
    "values, type_name, expected",
    [
        (["b", "a", "b", "B", "é"], "string", ("B", "a", "b", "é")),
        ([10, 9, 10], "int", (9, 10)),
        ([Decimal("1.50"), Decimal("-2.00")], "decimal(5,2)", (Decimal("-2.00"), Decimal("1.50"))),
    ],
)
def test_categories_by_value(spark_session, values, type_name, expected):
    assert single(spark_session, values, type_name).get_feature_categories("v") == expected


@pytest.mark.parametrize(
    "statistic",
    [
        lambda d: d.feature_min("n"),
        lambda d: d.feature_max("n", DatasetSegment.TRAINING),
        lambda d: d.mean("n", mask="t = 1"),
        lambda d: d.median("n"),
        lambda d: d.quantiles("n", [0.2, 0.8]),
        lambda d: d.median("x.y"),  # a double column with NaN
        lambda d: d.quantiles("x.y", [0.2, 0.8]),
        lambda d: d.get_feature_categories("a b"),
        lambda d: d.all_identical("a b"),
        lambda d: d.feature_combined_std(d, "n"),
    ],
)
def test_each_statistic_runs_one_job(main, statistic, count_jobs):
    with count_jobs() as jobs:
        statistic(main)
    assert jobs.count == 1


def test_statistics_read_through_get_segment_data_by_keyword(spark_session):
    calls = []

    class Recording(Dataset):
        def get_segment_data(self, name, dataset_segment=DatasetSegment.ALL, mask=""):
            calls.append((name, dataset_segment, mask))
            return self._all_data.select(F.lit(5).alias(name))

    dataset = make_main(spark_session, Recording)
    assert dataset.feature_max("n", DatasetSegment.TESTING, "t = 0") == 5
    assert dataset.get_feature_categories("zz") == (5,)
    assert dataset.feature_combined_std(dataset, "n", DatasetSegment.VALIDATION) == 0.0
    assert calls == [
        ("n", DatasetSegment.TESTING, "t = 0"),
        ("zz", DatasetSegment.ALL, ""),
        ("n", DatasetSegment.VALIDATION, ""),
        ("n", DatasetSegment.VALIDATION, ""),
    ]


def test_combined_std_over_both_datasets(spark_session, main, count_jobs):
    other = single(spark_session, [10, 20, None], "int", name="n")
    expected = pd.Series(column_of(ALL_ROWS, "n") + [10, 20], dtype="float").std()
    assert main.feature_combined_std(other, "n") == pytest.approx(expected)
    # The same rows twice count twice.
    twice = pd.Series(column_of(ALL_ROWS, "n") * 2, dtype="float").std()
    assert main.feature_combined_std(make_main(spark_session), "n") == pytest.approx(twice)
    assert main.feature_combined_std(main, "n", mask="t > 5") is None

    class PandasDataset:
        data_backend = DataBackend.PANDAS

        def get_segment_data(self, **kwargs):
            raise AssertionError("no data may be read")

    with count_jobs() as jobs:
        with pytest.raises(ValueError, match="^Incompatible dataset backends$"):
            main.feature_combined_std(PandasDataset(), "n")
    assert jobs.count == 0


# --- histogram -----------------------------------------------------------------------------


def numpy_counts(values, bins=15):
    """numpy's counts of the finite values in equal bins between their extremes."""
    finite = [float(v) for v in values if v is not None and math.isfinite(float(v))]
    edges = np.linspace(min(finite), max(finite), bins + 1)
    return np.histogram(finite, bins=edges)[0].tolist()


HISTOGRAMS = [
    # (case id, values, type, expected labels, expected counts; None: the counts of numpy)
    ("integers", [1, 2, 2, 3, 3, 3, 4, 5, None], "int", ["1", "2", "3", "4", "5"], [1, 2, 3, 1, 1]),
    ("labels-are-bins", [0, 2, 3, 3], "bigint", ["0", "2", "2"], [1, 0, 3]),
    ("negative", [-2, -1, -1], "smallint", ["-2", "-1"], [1, 2]),
    ("whole-doubles", [1.0, 2.0, 3.0, NAN, None], "double", ["1", "2", "3"], [1, 1, 1]),
    ("one-half", [1.0, 2.0, 2.5, 3.0], "double", None, None),
    ("decimals", [Decimal("1.50"), Decimal("2.00"), Decimal("3.25")], "decimal(5,2)", None, None),
    ("single-value", [7, 7, 7], "int", ["7"], [3]),
    ("single-fraction", [2.5, 2.5], "float", ["2.5"] * 16, [2] + [0] * 14),
    ("no-values", [None, NAN], "double", [], []),
    ("no-rows", [], "int", [], []),
    ("infinities", [1.0, INF, 2.0, -INF, 3.0, 3.0], "double", None, None),
    ("only-infinities", [INF, -INF], "double", [], []),
    ("signed-zeros", [-0.0, 0.0, 1.0, -0.0], "double", ["0", "1"], [3, 1]),  # -0.0 is 0.0
    ("few-values-far-apart", [0, 1000, 1000], "int", ["0", "750"], [1, 2]),
    ("few-whole-doubles-far-apart", [0.0, 1000.0, 5.0], "double", ["0", "500", "833"], [2, 0, 1]),
    # As many equal-width bins as values, not a bin per value.
    ("coded-bins-are-equal-width", [1, 1, 2, 10, 10, 10], "int", ["1", "6", "8"], [3, 0, 3]),
]


@pytest.mark.parametrize(
    "values, type_name, labels, counts", [c[1:] for c in HISTOGRAMS], ids=[c[0] for c in HISTOGRAMS]
)
def test_numeric_histogram(spark_session, values, type_name, labels, counts, ansi, count_jobs):
    dataset = single(spark_session, values, type_name)
    with count_jobs() as jobs:
        result = dataset.histogram("v")
    assert jobs.count <= 2
    assert isinstance(result, list) and len(result) == 2
    if labels is None:
        labels = result[0]
        assert len(labels) == 16
        assert counts is None
        counts = numpy_counts(values)
    assert result == [labels, counts]


def test_histogram_edge_labels(spark_session):
    doubles = single(spark_session, [1.0, 2.0, 2.5, 3.0], "double").histogram("v", bins=4)
    assert doubles == [["1.0", "1.5", "2.0", "2.5", "3.0"], [1, 0, 1, 2]]
    thirds = single(spark_session, [0.0, 1.0, 0.5], "double").histogram("v", bins=3)
    assert thirds[0] == ["0.0", "0.33", "0.67", "1.0"]
    decimals = single(spark_session, [Decimal("1.50"), Decimal("3.25")], "decimal(5,2)").histogram(
        "v", bins=2
    )
    assert decimals == [["1.50", "2.38", "3.25"], [1, 1]]  # 2.375 to the even digit
    infinite = single(spark_session, [1.0, INF, 3.0], "double").histogram("v", bins=2)
    assert infinite == [["1.0", "2.0", "3.0"], [1, 1]]


@pytest.mark.parametrize("bins", [15, 4])
def test_histogram_of_many_doubles_against_numpy(spark_session, bins, count_jobs):
    values = np.random.default_rng(7).normal(size=1000).tolist()
    dataset = single(spark_session, values, "double")
    with count_jobs() as jobs:
        labels, counts = dataset.histogram("v", bins=bins)
    assert jobs.count == 2
    assert len(labels) == bins + 1 and labels[0] == str(round(min(values), 2))
    assert labels[-1] == str(round(max(values), 2))
    assert counts == numpy_counts(values, bins)


@pytest.mark.parametrize("step", [1, 20])
@pytest.mark.parametrize("distinct, coded", [(100, True), (101, False)])
def test_integer_coding_bound(spark_session, distinct, coded, step, count_jobs):
    values = list(range(0, distinct * step, step)) * 2
    dataset = single(spark_session, values, "int")
    with count_jobs() as jobs:
        labels, counts = dataset.histogram("v")
    assert jobs.count == 2
    if coded:
        assert len(labels) == len(counts) == 100 and counts == [2] * 100
    else:
        assert len(labels) == 16 and len(counts) == 15
        assert counts == numpy_counts(values)


@pytest.mark.parametrize(
    "values, type_name, name",
    [
        (["a", "a", None, "b", "a", None], "string", "v"),
        ([True, False, True, None], "boolean", "v"),
        ([datetime.date(2024, 1, 2), datetime.date(2024, 1, 1), datetime.date(2024, 1, 2)], "date", "v"),
        (["x", "y", "y"], "string", "count"),
        (["x", None, "x"], "string", "a.b `c` 5%"),
        ([None, None], "string", "v"),
        ([], "string", "v"),
    ],
)
def test_value_count_histogram_against_pandas(spark_session, values, type_name, name, count_jobs):
    dataset = single(spark_session, values, type_name, name=name)
    with count_jobs() as jobs:
        result = dataset.histogram(name)
    assert jobs.count == 1
    assert isinstance(result, tuple) and len(result) == 2
    expected = pd.Series(values, dtype=object).value_counts()
    assert dict(zip(*result, strict=True)) == {str(k): v for k, v in expected.items()}
    assert result[1] == sorted(result[1], reverse=True)


def partitioned(spark_session, values, type_name, partitions, **roles):
    """A dataset of one feature v of the given type and a target t, its training rows (all of
    them) in ``partitions`` partitions."""
    rows = [(value, i % 2) for i, value in enumerate(values)]
    frame = spark_session.createDataFrame(rows, f"v {type_name}, t int").repartition(partitions)
    roles = roles or dict(feature_names=["v"], categorical_features=["v"])
    return Dataset(training_data=frame, target_name="t", **roles)


def stamp(*fields):
    return datetime.datetime(*fields)


# Values with their numbers of rows, and the histogram: the most frequent first, values of equal
# counts in ascending order of value.
VALUE_COUNT_ORDERS = {
    "date": (
        "date",
        [
            (datetime.date(2021, 1, 1), 2),
            (datetime.date(2022, 6, 1), 1),
            (datetime.date(2020, 1, 1), 2),
            (datetime.date(2023, 1, 1), 3),
            (datetime.date(1999, 12, 31), 2),
            (datetime.date(2020, 1, 2), 1),
        ],
        (
            ["2023-01-01", "1999-12-31", "2020-01-01", "2021-01-01", "2020-01-02", "2022-06-01"],
            [3, 2, 2, 2, 1, 1],
        ),
    ),
    "timestamp": (
        "timestamp",
        [
            (stamp(2020, 1, 1, 10), 2),
            (stamp(2020, 1, 1, 9, 59, 59, 1), 2),
            (stamp(1900, 1, 1), 1),
            (stamp(2020, 1, 1, 10, 0, 0, 1), 2),
            (stamp(2030, 5, 5), 1),
            (None, 4),
        ],
        (
            [
                "2020-01-01 09:59:59.000001",
                "2020-01-01 10:00:00",
                "2020-01-01 10:00:00.000001",
                "1900-01-01 00:00:00",
                "2030-05-05 00:00:00",
            ],
            [2, 2, 2, 1, 1],
        ),
    ),
    "timestamp_ntz": (
        "timestamp_ntz",
        [(stamp(2021, 3, 14, 2, 30), 1), (stamp(2021, 3, 14, 1, 30), 1), (stamp(2000, 1, 1), 2)],
        (["2000-01-01 00:00:00", "2021-03-14 01:30:00", "2021-03-14 02:30:00"], [2, 1, 1]),
    ),
    "string": (
        "string",
        [("b", 2), ("a", 2), ("é", 1), ("B", 2), ("z", 1), ("ä", 1)],
        (["B", "a", "b", "z", "ä", "é"], [2, 2, 2, 1, 1, 1]),
    ),
    "boolean": ("boolean", [(True, 2), (False, 2)], (["False", "True"], [2, 2])),
}


@pytest.mark.parametrize("partitions", [1, 3, 5])
@pytest.mark.parametrize(
    "type_name, counted, expected", VALUE_COUNT_ORDERS.values(), ids=VALUE_COUNT_ORDERS.keys()
)
def test_value_counts_of_equal_counts_come_in_order_of_value(
    spark_session, ansi, shuffle_partitions, partitions, type_name, counted, expected, count_jobs
):
    values = [value for value, times in counted for _ in range(times)]
    dataset = partitioned(spark_session, values, type_name, partitions)
    with count_jobs() as jobs:
        assert dataset.histogram("v") == expected
    assert jobs.count == 1


@pytest.mark.parametrize("name", ["a.b", "x `y` 5%"])
def test_numeric_histogram_of_a_column_with_an_awkward_name(spark_session, name):
    dataset = single(spark_session, [1, 2, 2, None], "int", name=name)
    assert dataset.histogram(name) == [["1", "2"], [1, 2]]


def test_histogram_of_other_columns_and_unknown_names(main, count_jobs):
    assert main.histogram("t") == [["0", "1"], [3, 3]]
    assert main.histogram("id")[1] == [1] * 5
    assert sorted(main.histogram("d")[1]) == [1] * 5
    with count_jobs() as jobs:
        with pytest.raises(ValueError, match=r"^No feature, protected feature or target zz in dataset\.$"):
            main.histogram("zz")
    assert jobs.count == 0


@pytest.mark.parametrize("bins", [0, -3, 2.5, 15.0, NAN, True, False, "15", None])
@pytest.mark.parametrize("values, type_name", [([1.0, 2.5, 4.0], "double"), (["a", "b"], "string")])
def test_histogram_refuses_a_bin_count_that_cannot_be(spark_session, values, type_name, bins, count_jobs):
    dataset = single(spark_session, values, type_name)
    with count_jobs() as jobs:
        with pytest.raises(ValueError) as caught:
            dataset.histogram("v", bins=bins)
    assert str(caught.value) == f"bins must be a positive integer, got {bins!r}"
    assert jobs.count == 0


def test_histogram_takes_an_integral_bin_count_of_any_kind(spark_session):
    dataset = single(spark_session, [1.0, 2.5, 4.0], "double")
    assert dataset.histogram("v", bins=np.int64(3)) == dataset.histogram("v", bins=3)


def exact_histogram(values, bins):
    """Labels and counts of a decimal column worked out on fractions, as the exact values give them."""
    finite = [Fraction(v) for v in values if v is not None]
    low, high = min(finite), max(finite)
    distinct = sorted(set(finite))
    coded = len(distinct) <= 100 and all(v.denominator == 1 for v in distinct)
    count = len(distinct) if coded else bins
    width = (high - low) / count
    counts = [0] * count
    for v in finite:
        counts[min(int((v - low) / width), count - 1) if width else 0] += 1
    if coded:
        return [str(round(low))] + [
            str(round(low + (i + Fraction(1, 2)) * width)) for i in range(1, count)
        ], counts
    with decimal.localcontext(prec=100):
        labels = []
        for i in range(count + 1):
            edge = round(low + i * width, 2)
            labels.append(
                str((Decimal(edge.numerator) / Decimal(edge.denominator)).quantize(Decimal("0.01")))
            )
    return labels, counts


BIG = 10**31
DECIMAL_HISTOGRAMS = [
    # (case id, values, type, bins)
    (
        "31-digit-whole-part",
        [Decimal(f"{BIG}.25"), Decimal(f"{3 * BIG}.75")],
        "decimal(38,2)",
        3,
    ),
    (
        # 32 significant digits, two apart: a double cannot tell them apart.
        "beyond-double-resolution",
        [Decimal("1234567890123456789012345678901.5"), Decimal("1234567890123456789012345678903.5")],
        "decimal(38,1)",
        4,
    ),
    (
        "widest-range",
        [Decimal("-" + "9" * 36 + ".99"), Decimal("9" * 36 + ".99"), Decimal(0)],
        "decimal(38,2)",
        3,
    ),
    (
        "all-fraction-digits",
        [Decimal("0." + "1" * 38), Decimal("0." + "9" * 38), Decimal("0." + "5" * 38)],
        "decimal(38,38)",
        7,
    ),
    ("whole-coded", [Decimal(BIG * k) for k in (1, 2, 2, 5, 9)], "decimal(38,0)", 15),
    ("coded-near-the-limit", [Decimal(10**37 + k) for k in (0, 1, 3, 3, 7)], "decimal(38,0)", 15),
    # An edge that falls on a tie (0.005) goes to the even digit.
    ("tie-on-an-edge", [Decimal("0.000"), Decimal("0.010"), Decimal("0.004")], "decimal(10,3)", 6),
    # More bins than a tree of comparisons serves.
    ("many-coded-values", [Decimal(10**37 + 3 * k) for k in range(60)], "decimal(38,0)", 15),
    ("many-bins", [Decimal(k) / 8 + Decimal("1E+20") for k in range(-3, 90)], "decimal(38,3)", 50),
]


@pytest.mark.parametrize(
    "values, type_name, bins",
    [c[1:] for c in DECIMAL_HISTOGRAMS],
    ids=[c[0] for c in DECIMAL_HISTOGRAMS],
)
def test_decimal_histograms_are_exact(spark_session, values, type_name, bins, ansi, count_jobs):
    dataset = single(spark_session, values, type_name)
    with count_jobs() as jobs:
        labels, counts = dataset.histogram("v", bins=bins)
    assert jobs.count <= 2
    assert (labels, counts) == exact_histogram(values, bins)


INTEGRAL_HISTOGRAMS = [
    # (case id, values, type, bins): integers beyond what doubles hold, counted exactly
    ("longs-one-double-apart", [2**62, 2**62 + 1, 2**62 + 2], "bigint", 15),
    ("longs-at-both-ends", [-(2**63), 2**63 - 1, 0, 0], "bigint", 15),
    # 33 values on and beside the edges of their bins, where doubles are four apart
    (
        "longs-on-their-edges",
        [2**54 + 1 + 24 * k + d for k in range(11) for d in (-1, 0, 1) if 0 <= 24 * k + d] + [2**54 + 265],
        "bigint",
        15,
    ),
    # Not integer-coded: in doubles [50, 49, 50, 51]; the edge labels stay those of the doubles.
    ("longs-a-thousand-apart", [2**62 + 1000 * i for i in range(200)], "bigint", 4),
    # More bins than a tree of comparisons serves.
    ("many-coded-longs", [2**62 + 5 * k for k in range(70)], "bigint", 15),
    ("many-bins-of-longs", [2**62 + 1000 * i for i in range(200)] + [2**62 + 499], "bigint", 40),
]


@pytest.mark.parametrize(
    "values, type_name, bins",
    [c[1:] for c in INTEGRAL_HISTOGRAMS],
    ids=[c[0] for c in INTEGRAL_HISTOGRAMS],
)
def test_integral_histograms_beyond_doubles_are_exact(
    spark_session, values, type_name, bins, ansi, count_jobs
):
    dataset = single(spark_session, values, type_name)
    with count_jobs() as jobs:
        labels, counts = dataset.histogram("v", bins=bins)
    assert jobs.count <= 2
    expected_labels, expected_counts = exact_histogram(values, bins)
    assert counts == expected_counts
    if len(labels) == len(counts):  # integer-coded: labelled by the exact values
        assert labels == expected_labels
    else:
        low, high = min(values), max(values)
        step = (high - low) / bins
        assert labels == [str(round(low + (i * step), 2)) for i in range(bins + 1)]


@pytest.mark.parametrize(
    "values, bins",
    [
        ([-1.7e308, 0.0, 1.7e308], 15),
        ([-1.7e308, 0.0, 0.5, 1.7e308], 4),
        ([-1.7976931348623157e308, 1e308], 15),
    ],
    ids=["integer-coded", "in-bins", "widest"],
)
def test_histogram_of_a_range_wider_than_a_double_is_refused(spark_session, values, bins, ansi, count_jobs):
    dataset = single(spark_session, values, "double", name="v w")
    coded = all(v == int(v) for v in values)
    with count_jobs() as jobs:
        with pytest.raises(ValueError) as caught:
            dataset.histogram("v w", bins=bins)
    assert str(caught.value) == (
        "Too many bins for the data range of column 'v w': "
        f"cannot create {len(values) if coded else bins} finite-sized bins "
        f"between {min(values)} and {max(values)}"
    )
    assert jobs.count == 1  # what decides the coding, and no histogram


@pytest.mark.parametrize(
    "values, bins",
    [
        ([-8e307, 0.0, 0.5, 7e307, 8e307], 4),
        ([-8e307, 0.0, 8e307], 15),  # integer-coded: three bins
        ([0.0, 1e305, 5.00001e304, 9.98765e304, 0.5], 10000),
    ],
    ids=["in-bins", "integer-coded", "many-bins"],
)
def test_histogram_of_doubles_whose_range_times_the_bins_overflows_loses_no_row(
    spark_session, values, bins, ansi, count_jobs
):
    # width_bucket works out bins * (value - minimum), which overflows here to give no bucket.
    dataset = single(spark_session, values, "double")
    with count_jobs() as jobs:
        labels, counts = dataset.histogram("v", bins=bins)
    assert jobs.count <= 2
    coded = all(v == int(v) for v in values)
    assert counts == numpy_counts(values, len(values) if coded else bins)
    assert sum(counts) == len(values)


@pytest.mark.parametrize(
    "context",
    [decimal.Context(prec=5), decimal.Context(prec=60, rounding=decimal.ROUND_DOWN, traps=[decimal.Inexact])],
    ids=["5-digits", "60-digits-rounding-down-inexact-trapped"],
)
@pytest.mark.parametrize(
    "case",
    ["31-digit-whole-part", "all-fraction-digits", "tie-on-an-edge", "many-bins", "coded-near-the-limit"],
)
def test_decimal_histograms_do_not_depend_on_the_callers_context(spark_session, case, context):
    _, values, type_name, bins = next(c for c in DECIMAL_HISTOGRAMS if c[0] == case)
    dataset = single(spark_session, values, type_name)
    with decimal.localcontext(context):
        result = dataset.histogram("v", bins=bins)
    assert tuple(result) == exact_histogram(values, bins)


def test_histogram_resolves_names_as_spark_does(spark_session, count_jobs):
    dataset = single(spark_session, [1, 2, 2, None], "int", name="Value")
    assert dataset.histogram("value") == dataset.histogram("VALUE") == [["1", "2"], [1, 2]]
    with count_jobs() as jobs:
        with pytest.raises(ValueError, match=r"^No feature, protected feature or target valu in dataset\.$"):
            dataset.histogram("valu")
    assert jobs.count == 0


# --- data profiles -------------------------------------------------------------------------

PROFILE_SCHEMA = (
    "cat string, cont double, idc long, dt date, ts timestamp, nulc string, nul double, "
    "fl float, p int, t double"
)
STAMP = datetime.datetime(2024, 3, 1, 12, 30)
PROFILE_ROWS = [
    ("a", 1.5, 1, datetime.date(2024, 1, 2), STAMP, None, None, 1.0, 1, 0.5),
    ("b", NAN, 2, None, None, None, None, NAN, 0, 1.5),
    (
        None,
        -0.0,
        None,
        datetime.date(2023, 12, 31),
        STAMP.replace(day=2, microsecond=250),
        None,
        None,
        -0.0,
        1,
        NAN,
    ),
    ("a", 0.0, 3, datetime.date(2024, 1, 1), None, None, None, 0.0, 1, 2.5),
    ("b", None, 3, None, STAMP, None, None, 0.0, None, None),
]
PROFILE_ROLES = dict(
    feature_names=["cat", "cont", "idc", "dt", "ts", "nulc", "nul", "fl", "p"],
    categorical_features=["cat", "nulc", "fl", "p"],
    continuous_features=["cont", "nul"],
    id_features=["idc"],
    date_features=["dt", "ts"],
    prediction_name="p",
    target_categorical=False,
)
PROFILE_TYPES = {
    "cat": FeatureType.Categorical,
    "cont": FeatureType.Continuous,
    "idc": FeatureType.ID,
    "dt": FeatureType.Date,
    "ts": FeatureType.Date,
    "nulc": FeatureType.Categorical,
    "nul": FeatureType.Continuous,
    "fl": FeatureType.Categorical,
    "t": FeatureType.Continuous,
    "p": FeatureType.Categorical,
}


def profile_reference(dataset, name, atype):
    """The figures of one column: missing and distinct values from pandas, extremes from Spark."""
    rows = dataset._all_data.toPandas()[name]
    n = len(rows)
    missing = int(rows.isna().sum())
    minimum = maximum = NAN
    if atype in (FeatureType.Continuous, FeatureType.Date):
        minimum, maximum = dataset._all_data.select(F.min(name), F.max(name)).first()
        if atype == FeatureType.Date:
            minimum, maximum = (
                None
                if v is None
                else v.timestamp()
                if isinstance(v, datetime.datetime)
                else datetime.datetime(v.year, v.month, v.day, tzinfo=UTC).timestamp()
                for v in (minimum, maximum)
            )
    return dict(
        feature=name,
        condition=None,
        type=atype,
        minimum=minimum,
        maximum=maximum,
        distinct_values=n if atype == FeatureType.Continuous else int(rows.nunique(dropna=True)),
        missing_values=missing,
        missing_values_percentage=missing / n if n else NAN,
    )


def assert_profile(profile, expected):
    got = vars(profile)
    assert got.keys() == expected.keys()
    for key, value in expected.items():
        assert same_float(got[key], value), (profile.feature, key, got[key], value)


@pytest.fixture(scope="module")
def profiled(spark_session):
    return build(spark_session, PROFILE_ROWS, PROFILE_SCHEMA, **PROFILE_ROLES)


def test_data_profile_figures_against_pandas(profiled, ansi):
    data_profile = profiled.generate_data_profile()
    assert (data_profile.name, data_profile.hash) == (profiled.name, profiled.overall_checksum)
    names = [p.feature for p in data_profile.feature_profiles]
    assert names == ["cat", "cont", "idc", "dt", "ts", "nulc", "nul", "fl", "t", "p"]
    for profile in data_profile.feature_profiles:
        assert_profile(profile, profile_reference(profiled, profile.feature, PROFILE_TYPES[profile.feature]))
    by_name = {p.feature: p for p in data_profile.feature_profiles}
    # Spot checks of what the reference computes.
    assert by_name["dt"].minimum == datetime.datetime(2023, 12, 31, tzinfo=UTC).timestamp()
    # A timestamp keeps its fraction of a second.
    assert by_name["ts"].maximum == datetime.datetime(2024, 3, 2, 12, 30, 0, 250, tzinfo=UTC).timestamp()
    assert by_name["ts"].maximum % 1 != 0
    assert by_name["fl"].distinct_values == 2  # 1.0 and 0.0 (= -0.0); NaN is missing
    assert (by_name["nul"].minimum, by_name["nul"].maximum, by_name["nul"].missing_values) == (None, None, 5)
    assert math.isnan(by_name["cont"].maximum)  # Spark's max places NaN above every number
    assert by_name["cont"].distinct_values == 5 and by_name["cont"].missing_values == 2


def test_feature_profile_of_one_frame(profiled, count_jobs):
    profiled.number_of_samples  # noqa: B018 - the memoised row count, taken beforehand
    for name in ("cont", "dt", "cat", "idc"):
        with count_jobs() as jobs:
            profile = profiled.get_feature_profile(name, profiled.feature(name), PROFILE_TYPES[name])
        assert jobs.count == 1
        assert_profile(profile, profile_reference(profiled, name, PROFILE_TYPES[name]))


def test_feature_profile_of_one_segment_counts_its_missing_values_over_all_rows(profiled):
    # The training segment holds the first two of the five rows; its one missing value of
    # "cat" is a share of the dataset's rows, and a continuous column counts all of them.
    frame = profiled.feature_training("cat")
    categorical = profiled.get_feature_profile("cat", frame, FeatureType.Categorical)
    assert (categorical.missing_values, categorical.missing_values_percentage) == (0, 0.0)
    nul = profiled.get_feature_profile("nul", profiled.feature_training("nul"), FeatureType.Continuous)
    assert (nul.missing_values, nul.missing_values_percentage, nul.distinct_values) == (2, 2 / 5, 5)
    cont = profiled.get_feature_profile("cont", profiled.feature_training("cont"), FeatureType.Continuous)
    assert (cont.missing_values, cont.missing_values_percentage) == (1, 1 / 5)
    assert cont.minimum == 1.5 and math.isnan(cont.maximum)  # Spark places NaN above every number


def test_date_profile_without_values_and_empty_dataset(spark_session):
    schema = "d date, c double, k string, t int"
    roles = dict(
        feature_names=["d", "c", "k"],
        date_features=["d"],
        continuous_features=["c"],
        categorical_features=["k"],
    )
    data_profile = build(spark_session, [(None, None, None, 1)], schema, **roles).generate_data_profile()
    date_profile = data_profile.feature_profiles[0]
    assert (date_profile.minimum, date_profile.maximum, date_profile.distinct_values) == (None, None, 0)

    empty = build(spark_session, [], schema, **roles).generate_data_profile()
    for profile in empty.feature_profiles:
        assert math.isnan(profile.missing_values_percentage) and profile.missing_values == 0
        assert profile.distinct_values == 0


def test_profile_jobs_do_not_grow_with_the_columns(spark_session, count_jobs):
    def wide(n_columns):
        names = [f"c {i}" for i in range(n_columns)]
        schema = ", ".join(f"`{n}` {('double', 'string', 'bigint')[i % 3]}" for i, n in enumerate(names))
        rows = [
            tuple((float(r), str(r % 2), r)[i % 3] if (r + i) % 4 else None for i in range(n_columns)) + (r,)
            for r in range(8)
        ]
        return build(
            spark_session,
            rows,
            schema + ", t int",
            feature_names=names,
            categorical_features=names[1::2],
            continuous_features=names[::2],
        )

    counts = []
    for n_columns in (3, 40):
        dataset = wide(n_columns)
        with count_jobs() as jobs:
            data_profile = dataset.generate_data_profile()
        counts.append(jobs.count)
        assert len(data_profile.feature_profiles) == n_columns + 1
    assert counts[0] == counts[1] <= 2


def test_replaced_feature_profile_is_called_per_column(profiled):
    calls = []

    class Replaced(Dataset):
        def get_feature_profile(self, feature, feature_vals, atype):
            calls.append((feature, feature_vals.columns, atype))
            return super().get_feature_profile(feature, feature_vals, atype)

    replaced = Replaced(
        training_data=profiled._training_data,
        validation_data=profiled._validation_data,
        testing_data=profiled._testing_data,
        **PROFILE_ROLES,
    )
    per_column = replaced.generate_data_profile().feature_profiles
    assert calls == [(name, [name], atype) for name, atype in PROFILE_TYPES.items()]
    # The per-column way and the batched way give the same figures.
    for profile, batched in zip(per_column, profiled.generate_data_profile().feature_profiles, strict=True):
        assert_profile(profile, vars(batched))


def test_profile_group_by_is_not_implemented(profiled, count_jobs):
    with count_jobs() as jobs:
        with pytest.raises(NotImplementedError, match="^Group By not implemented for Spark$"):
            profiled.generate_data_profile("")
    assert jobs.count == 0


# --- violation checks ----------------------------------------------------------------------

CHECK_SCHEMA = "`k%1` long, `k 2` string, lo int, hi int, `b.x` string, is_duplicate int, p int, t int"
CHECK_ROWS = [
    (1, "a", 1, 2, "u", 0, 0, 0),
    (2, "b", 5, 3, "u", 0, 1, 1),  # lo > hi
    (3, None, 4, 4, "v", 1, 0, 0),  # equal: no violation; no k 2
    (None, "d", 9, None, "v", 1, 1, 0),  # no k%1; null hi: no violation
    (5, "e", 7, 1, "u", 0, 0, 1),  # lo > hi
    (6, "f", 1, 2, "u", 0, 1, 0),  # equal to the first row but for the ids
    (6, "f", 1, 2, "u", 0, 1, 0),  # equal to the row before in every column
    (7, "g", None, 8, "w", 0, 0, 0),  # equal to the next row, but with a null
    (8, "h", None, 8, "w", 0, 0, 0),
]
CHECK_FEATURES = ["k%1", "k 2", "lo", "hi", "b.x", "is_duplicate"]


@pytest.fixture(scope="module")
def checked(spark_session):
    return build(
        spark_session,
        CHECK_ROWS,
        CHECK_SCHEMA,
        feature_names=CHECK_FEATURES + ["p"],
        categorical_features=["b.x", "is_duplicate", "p"],
        continuous_features=["lo", "hi"],
        id_features=["k%1", "k 2"],
        prediction_name="p",
    )


def reported(result, id_column):
    """The reported columns and the identifiers, in the order given."""
    rows = list(result)
    columns = list(rows[0][1].index) if rows else None
    return columns, [row[id_column] for _, row in rows]


@pytest.mark.parametrize(
    "gt, lt, ids, columns, identifiers",
    [
        (
            "hi",
            "lo",
            None,
            ["order_violation_id", "lo", "hi", "k%1", "k 2"],
            ["k%1=2|k 2=b", "k%1=5|k 2=e"],
        ),
        (
            "hi",
            "lo",
            (),
            ["order_violation_id", "lo", "hi"],
            ["b.x=u|is_duplicate=0|k 2=b|k%1=2", "b.x=u|is_duplicate=0|k 2=e|k%1=5"],
        ),
        ("hi", "lo", ("k 2",), ["order_violation_id", "lo", "hi", "k 2"], ["k 2=b", "k 2=e"]),
        (
            "t",
            "lo",
            ("k%1",),
            ["order_violation_id", "lo", "t", "k%1"],
            ["k%1=1", "k%1=2", "k%1=3", "k%1=5", "k%1=6", "k%1=6", "k%1=null"],
        ),
        ("lo", "lo", None, None, []),
    ],
)
def test_column_ordering_violations(checked, gt, lt, ids, columns, identifiers):
    got_columns, got = reported(checked.check_column_ordering_violations(gt, lt, ids), "order_violation_id")
    assert got_columns == columns
    assert sorted(got) == identifiers


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda d: d.check_column_ordering_violations("p", "zz"), "Feature or target p does not exist."),
        (lambda d: d.check_column_ordering_violations("hi", "p"), "Feature or target p does not exist."),
        (
            lambda d: d.check_column_ordering_violations("hi", "lo", ("k 2", "lo")),
            "lo is not a valid id feature.",
        ),
        (lambda d: d.check_duplicate_row_violations(("lo",), ("hi", "zz")), "hi is not a valid id feature."),
        (lambda d: d.check_duplicate_row_violations(None, ("p",)), "p is not a valid id feature."),
    ],
)
def test_check_refusals(checked, call, message, count_jobs):
    with count_jobs() as jobs:
        with pytest.raises(ValueError) as raised:
            call(checked)
    assert str(raised.value) == message
    assert jobs.count == 0


@pytest.fixture(scope="module")
def named_like_identifiers(spark_session):
    """Data columns named like the checks' identifier columns."""
    schema = "order_violation_id int, hi int, duplicate_record_id string, missing_record_id long, t int"
    rows = [(5, 3, "p", 1, 0), (1, 2, "p", None, 1), (2, 2, "q", 3, 0), (7, 1, "r", None, 1)]
    return build(
        spark_session,
        rows,
        schema,
        feature_names=["order_violation_id", "hi", "duplicate_record_id", "missing_record_id"],
        continuous_features=["order_violation_id", "hi"],
        categorical_features=["duplicate_record_id"],
        id_features=["missing_record_id"],
    )


def first(name):
    """The first column of that name in a reported row (the ordering check reports its
    identifier twice when the compared column has the identifier's name)."""
    return lambda row: row[name] if list(row.index).count(name) == 1 else row[name].iloc[0]


@pytest.mark.parametrize(
    "call, identifier, identifiers",
    [
        # The comparison reads the data column, which the identifier then replaces.
        (
            lambda d: d.check_column_ordering_violations("hi", "order_violation_id"),
            first("order_violation_id"),
            ["missing_record_id=1", "missing_record_id=null"],
        ),
        (
            lambda d: d.check_column_ordering_violations("hi", "order_violation_id", ()),
            first("order_violation_id"),
            ["duplicate_record_id=p|missing_record_id=1", "duplicate_record_id=r|missing_record_id=null"],
        ),
        (
            lambda d: d.check_column_ordering_violations("order_violation_id", "hi"),
            first("order_violation_id"),
            ["missing_record_id=null"],
        ),
        (
            lambda d: d.check_duplicate_row_violations(("duplicate_record_id",), ()),
            first("duplicate_record_id"),
            [
                "hi=3|missing_record_id=1|order_violation_id=5",
                "hi=2|missing_record_id=null|order_violation_id=1",
            ],
        ),
        (
            lambda d: d.check_missing_ids("missing_record_id"),
            first("missing_record_id"),
            [
                "duplicate_record_id=p|hi=2|order_violation_id=1",
                "duplicate_record_id=r|hi=1|order_violation_id=7",
            ],
        ),
    ],
)
def test_checks_read_data_columns_named_like_their_identifiers(
    named_like_identifiers, ansi, call, identifier, identifiers
):
    rows = [row for _, row in call(named_like_identifiers)]
    assert sorted(identifier(row) for row in rows) == sorted(identifiers)


@pytest.mark.parametrize(
    "one, several",
    [
        (
            lambda d: d.check_column_ordering_violations("hi", "lo", "k 2"),
            lambda d: d.check_column_ordering_violations("hi", "lo", ("k 2",)),
        ),
        (
            lambda d: d.check_duplicate_row_violations(None, "k 2"),
            lambda d: d.check_duplicate_row_violations(None, ["k 2"]),
        ),
        (
            lambda d: d.check_duplicate_row_violations("b.x", ()),
            lambda d: d.check_duplicate_row_violations(("b.x",), ()),
        ),
        (lambda d: d.check_missing_ids("k%1", "lo"), lambda d: d.check_missing_ids("k%1", ["lo"])),
    ],
)
def test_one_name_stands_for_itself_where_names_are_expected(checked, one, several):
    got = sorted(repr(row.to_dict()) for _, row in one(checked))
    assert got and got == sorted(repr(row.to_dict()) for _, row in several(checked))


def test_one_unknown_id_is_named_whole(checked):
    with pytest.raises(ValueError, match=r"^lo is not a valid id feature\.$"):
        checked.check_column_ordering_violations("hi", "lo", "lo")


def test_ordering_identifier_is_null_without_key_columns(spark_session):
    dataset = build(
        spark_session,
        [(2, 1, 0), (1, 2, 0)],
        "lo int, hi int, t int",
        feature_names=["lo", "hi"],
        continuous_features=["lo", "hi"],
    )
    rows = list(dataset.check_column_ordering_violations("hi", "lo"))
    assert len(rows) == 1 and rows[0][1]["order_violation_id"] is None


# The ordering check across types: one row per pair of values, and how the first (in column
# "x.v") compares with the second (in column "y v"): ">", "<", "=", or None where a null
# leaves it unordered.
BIG = 10**37
ORDERED_PAIRS = [
    (
        "long",
        "double",
        [
            (2**53 + 1, 2.0**53, ">"),  # as doubles they are equal
            (2**53, 2.0**53, "="),
            (2**53 - 1, 2.0**53, "<"),
            (2**63 - 1, 2.0**63, "<"),  # the long's nearest double is 2**63
            (-(2**63), -(2.0**63), "="),
            (1, NAN, "<"),  # NaN exceeds every number, as between doubles
            (5, INF, "<"),
            (5, -INF, ">"),
            (None, 1.0, None),
            (1, None, None),
        ],
    ),
    # Spark compares a long with a float as floats.
    ("long", "float", [(2**24 + 1, float(2**24), ">"), (2**63 - 1, 2.0**63, "<"), (-3, -2.5, "<")]),
    # An integer-valued double against a decimal as the integer it is: the double 1e37 is
    # 9999999999999999538762658202121142272, below 10**37 - 1, though Spark casts it to 10**37.
    (
        "decimal(38,0)",
        "double",
        [
            (Decimal(BIG + 1), 1e37, ">"),
            (Decimal(BIG), 1e37, ">"),
            (Decimal(BIG - 1), 1e37, ">"),
            (Decimal(int(1e37)), 1e37, "="),
            (Decimal(int(1e37) - 1), 1e37, "<"),
            (Decimal(-int(1e37)), -1e37, "="),
            (Decimal(-BIG), -1e37, "<"),
            (Decimal(10**38 - 1), 1e38, ">"),  # 1e38 is 99999999999999997748809823456034029568
            (Decimal(-(10**38) + 1), -1e38, "<"),
            (Decimal(int(1e38)), 1e38, "="),
            (Decimal(10**38 - 1), 2e38, "<"),  # beyond every decimal
            (Decimal(-BIG), NAN, "<"),
        ],
    ),
    # Beyond the longs and around 2**63 and 2**64, on either side of zero.
    (
        "decimal(20,0)",
        "double",
        [
            (Decimal(2**60), 2.0**60, "="),  # Spark casts the double to 1152921504606846980
            (Decimal(2**60 + 1), 2.0**60, ">"),
            (Decimal(-(2**60)), -(2.0**60), "="),
            (Decimal(2**63), 2.0**63, "="),
            (Decimal(2**63 - 1), 2.0**63, "<"),
            (Decimal(2**63 + 1), 2.0**63, ">"),
            (Decimal(-(2**63)), -(2.0**63), "="),
            (Decimal(-(2**63) - 1), -(2.0**63), "<"),
            (Decimal(2**64), 2.0**64, "="),
            (Decimal(2**64 - 1), 2.0**64, "<"),
            (Decimal(-(2**64) + 1), -(2.0**64), ">"),
            (Decimal(2**66 + 2**14), 2.0**66 + 2.0**14, "="),
        ],
    ),
    # A float widens to its double exactly: the float 2**100 is the integer 2**100.
    (
        "decimal(38,0)",
        "float",
        [
            (Decimal(2**100), 2.0**100, "="),
            (Decimal(2**100 - 1), 2.0**100, "<"),
            (Decimal(-(2**100)), -(2.0**100), "="),
        ],
    ),
    # A double with places that is a decimal's nearest is read as Spark casts it (the double
    # 0.1, 0.1000000000000000055511151231257827..., as 0.10); another double for itself.
    (
        "decimal(10,2)",
        "double",
        [(Decimal("0.10"), 0.1, "="), (Decimal("0.30"), 0.1 + 0.2, "<"), (Decimal("99999999.99"), 1e8, "<")],
    ),
    ("decimal(10,9)", "float", [(Decimal("0.1"), 0.1, "<")]),  # the float nearest 0.1 exceeds it
    # No decimal holds both: Spark would cut the places or overflow.
    (
        "decimal(38,20)",
        "long",
        [
            (Decimal("1.00000000000000000001"), 1, ">"),
            (Decimal("-1.00000000000000000001"), -1, "<"),
            (Decimal("1.5"), 9 * 10**18, "<"),
            (Decimal("1.5"), -9 * 10**18, ">"),
            (Decimal(2), 2, "="),
        ],
    ),
    (
        "int",
        "decimal(38,37)",
        [(1, Decimal("1.0000000000000000000000000000000000001"), "<"), (-1, Decimal(-1), "=")],
    ),
    (
        "decimal(38,0)",
        "decimal(38,20)",
        [
            (Decimal(BIG), Decimal("1.5"), ">"),
            (Decimal(1), Decimal("1.00000000000000000001"), "<"),
            (Decimal(2), Decimal("1.99999999999999999999"), ">"),
            (Decimal(-1), Decimal("-1.00000000000000000001"), ">"),
            (Decimal(-2), Decimal("-1.99999999999999999999"), "<"),
            (Decimal(3), Decimal(3), "="),
        ],
    ),
    ("float", "double", [(0.1, 0.1, ">"), (NAN, NAN, "="), (1.0, NAN, "<"), (-INF, -1e300, "<")]),
    # A date as its midnight in the session's time zone (UTC in the tests).
    (
        "date",
        "timestamp",
        [
            (datetime.date(2020, 1, 2), datetime.datetime(2020, 1, 1, 23, 59, 59, tzinfo=UTC), ">"),
            (datetime.date(2020, 1, 2), datetime.datetime(2020, 1, 2, tzinfo=UTC), "="),
            (datetime.date(2020, 1, 2), datetime.datetime(2020, 1, 2, 0, 0, 1, tzinfo=UTC), "<"),
        ],
    ),
    (
        "date",
        "timestamp_ntz",
        [
            (datetime.date(2020, 1, 2), datetime.datetime(2020, 1, 1, 23), ">"),
            (datetime.date(2020, 1, 2), datetime.datetime(2020, 1, 2), "="),
        ],
    ),
    (
        "timestamp",
        "timestamp_ntz",
        [
            (datetime.datetime(2020, 1, 1, 12, tzinfo=UTC), datetime.datetime(2020, 1, 1, 11), ">"),
            (datetime.datetime(2020, 1, 1, 12, tzinfo=UTC), datetime.datetime(2020, 1, 1, 12), "="),
        ],
    ),
    # One type: as Spark orders it.
    ("string", "string", [("b", "a", ">"), ("B", "a", "<"), ("a", "a", "="), ("ab", "b", "<")]),
    ("boolean", "boolean", [(True, False, ">"), (False, False, "=")]),
    ("array<int>", "array<int>", [([1, 2], [1, 1], ">"), ([1], [1, 0], "<")]),
    ("double", "double", [(NAN, 1.0, ">"), (NAN, NAN, "="), (INF, NAN, "<")]),
    ("int", "void", [(1, None, None)]),  # a column of nulls only
]


def paired(spark_session, first_type, second_type, pairs):
    """A dataset of an id k, the first values in "x.v" and the second in "y v" (k = 1, 2 ...)."""
    rows = [(k, first, second, 0) for k, (first, second, _) in enumerate(pairs, start=1)]
    schema = f"k int, `x.v` {first_type}, `y v` {second_type}, t int"
    roles = dict(feature_names=["k", "x.v", "y v"], id_features=["k"], categorical_features=["x.v", "y v"])
    return build(spark_session, rows, schema, **roles)


def violating_ids(dataset, gt, lt):
    return sorted(row["k"] for _, row in dataset.check_column_ordering_violations(gt, lt))


@pytest.mark.parametrize(
    "first_type, second_type, pairs", ORDERED_PAIRS, ids=[f"{a}-{b}" for a, b, _ in ORDERED_PAIRS]
)
def test_ordering_compares_exactly_across_types(spark_session, ansi, first_type, second_type, pairs):
    dataset = paired(spark_session, first_type, second_type, pairs)
    greater = [k for k, (_, _, order) in enumerate(pairs, start=1) if order == ">"]
    smaller = [k for k, (_, _, order) in enumerate(pairs, start=1) if order == "<"]
    assert violating_ids(dataset, "y v", "x.v") == greater
    assert violating_ids(dataset, "x.v", "y v") == smaller


def test_ordering_meets_a_date_at_its_midnight_in_the_session_time_zone(spark_session, ansi):
    # Midnight in New York is 05:00 UTC.
    pairs = [(datetime.date(2020, 1, 2), datetime.datetime(2020, 1, 2, 3, tzinfo=UTC), None)]
    dataset = paired(spark_session, "date", "timestamp", pairs)
    previous = spark_session.conf.get("spark.sql.session.timeZone")
    try:
        spark_session.conf.set("spark.sql.session.timeZone", "America/New_York")
        assert (violating_ids(dataset, "y v", "x.v"), violating_ids(dataset, "x.v", "y v")) == ([1], [])
    finally:
        spark_session.conf.set("spark.sql.session.timeZone", previous)
    assert (violating_ids(dataset, "y v", "x.v"), violating_ids(dataset, "x.v", "y v")) == ([], [1])


@pytest.fixture(scope="module")
def mixed_kinds(spark_session):
    """Columns of kinds that do not compare with one another."""
    schema = (
        "i int, s string, dt date, sd string, d double, b boolean, dec decimal(10,2), ts timestamp,"
        " bin binary, m map<string,int>, a array<int>, al array<long>, t int"
    )
    rows = [
        (5, "5", datetime.date(2020, 1, 1), "2020-01-02", 1.5, True, Decimal(1), None, b"a", {}, [1], [1], 0),
        (1, "2", datetime.date(2020, 1, 1), "nonsense", 0.5, False, Decimal(2), None, b"b", {}, [2], [1], 0),
        (2, "x", None, None, 2.5, None, None, None, None, None, None, None, 1),
        (3, None, None, None, None, None, None, None, None, None, None, None, 1),
    ]
    names = ["i", "s", "dt", "sd", "d", "b", "dec", "ts", "bin", "m", "a", "al"]
    return build(
        spark_session, rows, schema, feature_names=names, id_features=["i"], categorical_features=names[1:]
    )


def not_compared(lt, lt_type, gt, gt_type):
    return (
        f"The values of columns {lt!r} and {gt!r} cannot be compared: {lt!r} is of type {lt_type},"
        f" {gt!r} of type {gt_type}; cast both to one type first"
    )


def not_ordered(name, type_name):
    return (
        f"The values of column {name!r} cannot be ordered: its type is {type_name},"
        " which Spark does not order"
    )


REFUSED = [
    ("s", "i", not_compared("i", "int", "s", "string")),
    ("i", "s", not_compared("s", "string", "i", "int")),
    ("s", "d", not_compared("d", "double", "s", "string")),
    ("dec", "s", not_compared("s", "string", "dec", "decimal(10,2)")),
    ("sd", "dt", not_compared("dt", "date", "sd", "string")),
    ("ts", "sd", not_compared("sd", "string", "ts", "timestamp")),
    ("b", "i", not_compared("i", "int", "b", "boolean")),
    ("dt", "i", not_compared("i", "int", "dt", "date")),
    ("bin", "s", not_compared("s", "string", "bin", "binary")),
    ("al", "a", not_compared("a", "array<int>", "al", "array<bigint>")),
    ("m", "m", not_ordered("m", "map<string,int>")),
    ("i", "m", not_ordered("m", "map<string,int>")),
]


@pytest.mark.parametrize("gt, lt, message", REFUSED, ids=[f"{lt}-{gt}" for gt, lt, _ in REFUSED])
def test_ordering_refuses_values_that_do_not_compare(mixed_kinds, ansi, count_jobs, gt, lt, message):
    with count_jobs() as jobs:
        with pytest.raises(TypeError) as raised:
            mixed_kinds.check_column_ordering_violations(gt, lt)
    assert str(raised.value) == message
    assert jobs.count == 0


@pytest.mark.parametrize(
    "subset, ids, identifiers",
    [
        # Compared on every non-id feature, named by the ids; three rows of one group.
        (None, None, ["k%1=1|k 2=a", "k%1=6|k 2=f", "k%1=6|k 2=f"]),
        # Compared on every feature, no key columns.
        (None, (), [None, None]),
        # Named by the features outside the subset, in ascending order.
        (
            ("lo", "hi"),
            (),
            [
                "b.x=u|is_duplicate=0|k 2=a|k%1=1",
                "b.x=u|is_duplicate=0|k 2=f|k%1=6",
                "b.x=u|is_duplicate=0|k 2=f|k%1=6",
            ],
        ),
        (("lo", "hi", "lo"), (), None),  # a repeated name changes nothing
        # The id feature left out of the ids is compared like any other column.
        (None, ("k 2",), ["k 2=f", "k 2=f"]),
        (("is_duplicate",), ("k%1",), None),
    ],
)
def test_duplicate_row_violations(checked, subset, ids, identifiers):
    result = list(checked.check_duplicate_row_violations(subset, ids))
    columns = list(result[0][1].index)
    assert columns == CHECK_FEATURES + ["duplicate_record_id"]
    got = [row["duplicate_record_id"] for _, row in result]
    if identifiers is None:  # the pandas reference
        frame = pd.DataFrame([r[:6] for r in CHECK_ROWS], columns=CHECK_FEATURES)
        keys = list(dict.fromkeys(subset))
        duplicated = frame[frame[keys].notna().all(axis=1) & frame.duplicated(keys, keep=False)]
        assert len(got) == len(duplicated)
        if ids:
            assert sorted(got) == sorted(
                f"{ids[0]}={'null' if pd.isna(v) else int(v)}" for v in duplicated[ids[0]]
            )
    else:
        assert sorted(got, key=repr) == sorted(identifiers, key=repr)
    # Sorted by the subset columns, the first of them first.
    first = (list(dict.fromkeys(subset)) if subset else [c for c in CHECK_FEATURES if c not in (ids or ())])[
        0
    ]
    firsts = [row[first] for _, row in result]
    assert firsts == sorted(firsts)


def test_duplicates_with_an_empty_subset_are_all_rows(spark_session):
    dataset = build(
        spark_session, [(1, 0), (2, 0)], "a int, t int", feature_names=["a"], categorical_features=["a"]
    )
    result = list(dataset.check_duplicate_row_violations(()))
    assert [row["duplicate_record_id"] for _, row in result] == ["a=1", "a=2"]


@pytest.mark.parametrize("name", ["is_duplicate", "Is_Duplicate", "IS_DUPLICATE"])
def test_duplicates_beside_a_column_named_like_the_group_size_in_any_case(spark_session, name):
    # The group size goes by a name that meets no data column, in any letter case.
    dataset = build(
        spark_session,
        [(1, 5, 0), (1, 5, 1), (2, 5, 0)],
        f"a int, `{name}` int, t int",
        feature_names=["a", name],
        continuous_features=["a", name],
    )
    rows = [row.to_dict() for _, row in dataset.check_duplicate_row_violations()]
    assert rows == [{"a": 1, name: 5, "duplicate_record_id": None}] * 2


@pytest.mark.parametrize(
    "id_feature, primary_ids, identifiers",
    [
        ("k%1", None, ["k 2=d"]),
        ("k 2", None, ["k%1=3"]),
        ("k 2", ["lo", "b.x"], ["lo=4|b.x=v"]),  # not id features: used all the same
        ("k%1", [], ["b.x=v|hi=null|is_duplicate=1|k 2=d|lo=9"]),
        ("b.x", None, []),
    ],
)
def test_missing_ids(checked, id_feature, primary_ids, identifiers):
    result = list(checked.check_missing_ids(id_feature, primary_ids))
    assert [row["missing_record_id"] for _, row in result] == identifiers
    for _, row in result:
        assert list(row.index) == CHECK_FEATURES + ["missing_record_id"]
        assert pd.isna(row[id_feature])


def test_missing_ids_without_key_columns(spark_session):
    dataset = build(
        spark_session, [(None, 0), (1, 0)], "k long, t int", feature_names=["k"], id_features=["k"]
    )
    result = list(dataset.check_missing_ids("k", []))
    assert len(result) == 1 and result[0][1]["missing_record_id"] is None


ORDER_SCHEMA = "id long, code string, lo double, hi double, grp string, t int"
ORDER_ROWS = [
    (3, "c", 5.0, 1.0, "x", 0),  # 1: lo > hi
    (1, "a", 2.0, 1.0, "y", 1),  # 2: lo > hi
    (None, "n", 9.0, 0.0, "x", 0),  # 3: lo > hi, no id
    (1, "b", 7.0, 1.0, "x", 1),  # 4: lo > hi, the id of row 2
    (2, None, 0.0, -0.0, "y", 0),  # 5: equal zeros, no code
    (2, None, 4.0, 3.0, "y", 1),  # 6: lo > hi, no code
    (2, "d", 4.0, 3.0, "x", 0),  # 7: lo > hi, as row 6 but for the code and grp
    (5, None, -0.0, 1.0, "x", 1),  # 8: no code
    (6, None, 0.0, 1.0, "x", 0),  # 9: no code
    (None, "m", 1.0, 2.0, "y", 1),  # 10: no id
]


@pytest.mark.parametrize(
    "call, identifier, expected",
    [
        # By the ids, nulls last.
        (
            lambda d: d.check_column_ordering_violations("hi", "lo"),
            "order_violation_id",
            ["id=1|code=a", "id=1|code=b", "id=2|code=d", "id=2|code=null", "id=3|code=c", "id=null|code=n"],
        ),
        # Without ids by the compared columns, then the identifier.
        (
            lambda d: d.check_column_ordering_violations("hi", "lo", ()),
            "order_violation_id",
            [
                "code=a|grp=y|id=1",
                "code=d|grp=x|id=2",
                "code=null|grp=y|id=2",
                "code=c|grp=x|id=3",
                "code=b|grp=x|id=1",
                "code=n|grp=x|id=null",
            ],
        ),
        # By the compared column (-0.0 before 0.0), then by every feature in its order.
        (
            lambda d: d.check_duplicate_row_violations(("hi",)),
            "duplicate_record_id",
            [
                "id=2|code=null",
                "id=null|code=n",
                "id=1|code=a",
                "id=1|code=b",
                "id=3|code=c",
                "id=5|code=null",
                "id=6|code=null",
                "id=2|code=d",
                "id=2|code=null",
            ],
        ),
        # By the key columns, then by every feature in its order.
        (
            lambda d: d.check_missing_ids("code"),
            "missing_record_id",
            ["id=2|lo=0.0", "id=2|lo=4.0", "id=5|lo=-0.0", "id=6|lo=0.0"],
        ),
        (lambda d: d.check_missing_ids("id"), "missing_record_id", ["code=m|lo=1.0", "code=n|lo=9.0"]),
    ],
    ids=["ordering", "ordering-without-ids", "duplicates", "missing-code", "missing-id"],
)
@pytest.mark.parametrize("partitions", [1, 3, 5])
def test_checks_report_rows_in_one_order_however_the_data_are_partitioned(
    spark_session, ansi, shuffle_partitions, partitions, call, identifier, expected
):
    frame = spark_session.createDataFrame(ORDER_ROWS, ORDER_SCHEMA).repartition(partitions)
    dataset = Dataset(
        training_data=frame,
        feature_names=["id", "code", "lo", "hi", "grp"],
        target_name="t",
        id_features=["id", "code"],
        continuous_features=["lo", "hi"],
        categorical_features=["grp"],
    )
    rows = [row for _, row in call(dataset)]
    if identifier == "missing_record_id":
        # The identifier names the key column alone; the second key shows the order behind it.
        got = [f"{row[identifier]}|lo={row['lo']}" for row in rows]
    else:
        got = [row[identifier] for row in rows]
    assert got == expected


@pytest.mark.parametrize("partitions", [1, 3, 5])
def test_duplicates_beside_a_map_column_follow_its_text(spark_session, shuffle_partitions, partitions):
    # Spark orders no maps: a map column takes its place in the order by its text.
    values = [{"b": 1}, None, {"a": 2}, {"a": 10}, {"a": 1, "c": 0}]
    rows = [(1, value, 0) for value in values]
    frame = spark_session.createDataFrame(rows, "k int, v map<string,int>, t int").repartition(partitions)
    dataset = Dataset(
        training_data=frame, feature_names=["k", "v"], target_name="t", categorical_features=["k", "v"]
    )
    reported = [row["v"] for _, row in dataset.check_duplicate_row_violations(("k",), ())]
    # {a -> 1, c -> 0}, {a -> 10}, {a -> 2}, {b -> 1}, then null.
    assert reported == [{"a": 1, "c": 0}, {"a": 10}, {"a": 2}, {"b": 1}, None]
