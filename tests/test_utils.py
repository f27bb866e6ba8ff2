import math
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest
from pyspark.errors import AnalysisException
from pyspark.sql import DataFrame as SparkDataFrame
from pyspark.sql import functions as F
from pyspark.sql.types import DoubleType, IntegerType, LongType
from sklearn.linear_model import LinearRegression

from morvik.calculation_handlers import calculate_with, implementation_for, registrations
from spark.model import SparkPrecalculatedModel
from spark.utils import (
    computeNumericHistogram,
    computeNumericHistogram2,
    guess_cont_cat_col,
    hash_df,
    hash_sums,
    predictions_from_sklearn,
)

TWO_64 = 1 << 64


def wrapped_sum(values):
    """The signed 64-bit value of a sum taken modulo 2**64."""
    total = sum(values) % TWO_64
    return total - TWO_64 if total >= 1 << 63 else total


# --- hash_df ---------------------------------------------------------------


def test_hash_df_matches_wrapped_sum_of_row_hashes(spark_session, ansi):
    df = spark_session.range(5000).selectExpr("id", "cast(id * 7 % 13 as string) as `a b`", "id / 3 as `c.d`")
    row_hashes = [r[0] for r in df.select(F.xxhash64(*[F.col(f"`{c}`") for c in df.columns])).collect()]
    assert hash_df(df) == wrapped_sum(row_hashes)


def test_hash_df_equals_spark_sum_where_it_does_not_overflow(spark_session):
    df = spark_session.createDataFrame([(1, "x"), (2, "y")], "a int, b string")
    spark_sum = df.select(F.sum(F.xxhash64("a", "b"))).first()[0]
    assert hash_df(df) == spark_sum


def test_hash_df_single_row_is_that_rows_hash(spark_session):
    df = spark_session.createDataFrame([(1, "x")], "a int, b string")
    assert hash_df(df) == df.select(F.xxhash64("a", "b")).first()[0]


def test_hash_df_empty_frame_is_zero_in_one_job(spark_session, count_jobs):
    df = spark_session.createDataFrame([], "a int, b string")
    with count_jobs() as jobs:
        assert hash_df(df) == 0
    assert jobs.count == 1


@pytest.fixture(
    params=["no columns", "a map column", "a map among others", "a name twice"],
)
def unhashable_frame(spark_session, request):
    """A frame whose rows xxhash64 cannot hash, with and without rows."""

    def build(rows: int):
        ids = spark_session.range(rows)
        return {
            "no columns": lambda: ids.select(),
            "a map column": lambda: ids.select(F.create_map(F.lit("k"), F.col("id")).alias("m")),
            "a map among others": lambda: ids.select("id", F.create_map(F.lit("k"), F.col("id")).alias("m")),
            "a name twice": lambda: ids.select(F.col("id").alias("a"), F.col("id").alias("a")),
        }[request.param]()

    return build


def test_hash_df_of_frame_without_rows_is_zero_whatever_its_columns(
    spark_session, count_jobs, unhashable_frame
):
    frame = unhashable_frame(0)
    with count_jobs() as jobs:
        assert hash_df(frame) == 0
    assert jobs.count == 1


def test_hash_df_of_unhashable_rows_raises_sparks_error(spark_session, count_jobs, unhashable_frame):
    frame = unhashable_frame(3)
    with count_jobs() as jobs, pytest.raises(AnalysisException):
        hash_df(frame)
    assert jobs.count <= 1


def test_hash_sums_mixes_unhashable_frames_without_rows_with_others(spark_session, count_jobs, ansi):
    empty_map = spark_session.range(0).select(F.create_map(F.lit("k"), F.col("id")).alias("m"))
    plain = spark_session.range(50).selectExpr("id", "cast(id as string) s")
    expected = hash_df(plain)
    with count_jobs() as jobs:
        assert hash_sums([empty_map, plain, spark_session.range(0).select()]) == [0, expected, 0]
    assert jobs.count == 1


def test_hash_sums_of_no_frames_is_empty_without_a_job(spark_session, count_jobs):
    with count_jobs() as jobs:
        assert hash_sums([]) == []
    assert jobs.count == 0


def test_hash_df_runs_one_job(spark_session, count_jobs):
    df = spark_session.range(100)
    with count_jobs() as jobs:
        hash_df(df)
    assert jobs.count == 1


def test_hash_df_ignores_order_and_partitioning_but_not_column_order(spark_session):
    df = spark_session.range(300).selectExpr("id", "id % 7 as m")
    shuffled = df.orderBy(F.desc("id")).repartition(5)
    assert hash_df(df) == hash_df(shuffled)
    assert hash_df(df) != hash_df(df.select("m", "id"))


def test_hash_df_counts_duplicate_rows(spark_session):
    one = spark_session.createDataFrame([(1,)], "a int")
    two = spark_session.createDataFrame([(1,), (1,)], "a int")
    assert hash_df(two) == wrapped_sum([hash_df(one)] * 2)


# --- numeric histograms ----------------------------------------------------


@pytest.fixture
def one_to_five(spark_session):
    return spark_session.createDataFrame([(float(v),) for v in [1, 2, 3, 4, 5]], "x double")


def test_histogram_folds_maximum_into_last_bucket(one_to_five, count_jobs):
    with count_jobs() as jobs:
        edges, counts = computeNumericHistogram(one_to_five, "x", 2)
    assert (edges, counts) == ([1.0, 3.0, 5.0], [2, 3])
    assert jobs.count == 2


def test_histogram2_leaves_out_upper_bound(one_to_five, count_jobs):
    with count_jobs() as jobs:
        edges, counts = computeNumericHistogram2(one_to_five, "x", 5.0, 1.0, 2)
    assert (edges, counts) == ([1.0, 3.0, 5.0], [2, 2])
    assert jobs.count == 1


@pytest.mark.parametrize(
    "values, bins, expected_edges, expected_counts",
    [
        ([0, 10], 5, [0.0, 2.0, 4.0, 6.0, 8.0, 10.0], [1, 0, 0, 0, 1]),
        ([1, None, 3], 2, [1.0, 2.0, 3.0], [1, 1]),
        ([3, 4, 9], 1, [3.0, 9.0], [3]),
        # one distinct value: every value lands in the first bucket
        ([7, 7, None, 7], 3, [7.0, 7.0, 7.0, 7.0], [3, 0, 0]),
    ],
)
def test_histogram_integer_column(spark_session, values, bins, expected_edges, expected_counts):
    df = spark_session.createDataFrame([(v,) for v in values], "x int")
    edges, counts = computeNumericHistogram(df, "x", bins)
    assert edges == expected_edges
    assert all(isinstance(e, float) for e in edges)
    assert counts == expected_counts


def test_histogram_matches_numpy(spark_session):
    rng = np.random.default_rng(3)
    values = rng.normal(size=2000)
    df = spark_session.createDataFrame([(float(v),) for v in values], "x double")
    edges, counts = computeNumericHistogram(df, "x", 10)
    np_counts, np_edges = np.histogram(values, bins=10)
    assert counts == np_counts.tolist()
    # Both sides form each edge from the bounds in a couple of roundings: a few units in the
    # last place of the largest edge, however numpy spaces its edges.
    np.testing.assert_allclose(edges, np_edges, rtol=0, atol=4 * np.spacing(np.abs(np_edges).max()))


def test_histogram_skips_nan_and_infinities(spark_session, ansi):
    rows = [1.0, 2.0, 3.0, float("nan"), float("inf"), float("-inf"), None]
    df = spark_session.createDataFrame([(v,) for v in rows], "x double")
    edges, counts = computeNumericHistogram(df, "x", 2)
    assert edges == [1.0, 2.0, 3.0]
    assert counts == [1, 2]


def test_histogram_decimal_column_gives_decimal_edges(spark_session):
    df = spark_session.createDataFrame(
        [(Decimal("1.5"),), (Decimal("2.5"),), (Decimal("3.5"),)], "x decimal(5,1)"
    )
    edges, counts = computeNumericHistogram(df, "x", 2)
    assert all(isinstance(e, Decimal) for e in edges)
    assert edges == [Decimal("1.5"), Decimal("2.5"), Decimal("3.5")]
    assert counts == [1, 2]


@pytest.mark.parametrize("name", ["a b", "a.b", "a`b", "100%"])
def test_histograms_reach_oddly_named_columns(spark_session, name):
    df = spark_session.createDataFrame([(1, 0), (2, 0), (3, 0)], ["other", "placeholder"]).withColumnRenamed(
        "other", name
    )
    assert computeNumericHistogram(df, name, 2)[1] == [1, 2]
    assert computeNumericHistogram2(df, name, 3, 1, 2)[1] == [1, 1]


def test_histogram2_bounds_inside_data_drop_outside_values(spark_session):
    df = spark_session.createDataFrame([(float(v),) for v in range(10)], "x double")
    edges, counts = computeNumericHistogram2(df, "x", 6.0, 2.0, 2)
    assert edges == [2.0, 4.0, 6.0]
    assert counts == [2, 2]


def test_histogram2_equal_bounds_count_nothing(spark_session):
    df = spark_session.createDataFrame([(1.0,), (1.0,)], "x double")
    assert computeNumericHistogram2(df, "x", 1.0, 1.0, 2) == ([1.0, 1.0, 1.0], [0, 0])


BAD_BIN_COUNTS = [0, -1, 2.0, math.nan, True, False, "2", None]


@pytest.mark.parametrize("bins", BAD_BIN_COUNTS, ids=repr)
@pytest.mark.parametrize("func", ["one", "two"])
def test_histograms_refuse_bin_counts_that_cannot_be_before_spark_work(one_to_five, count_jobs, func, bins):
    with count_jobs() as jobs, pytest.raises(ValueError) as raised:
        if func == "one":
            computeNumericHistogram(one_to_five, "x", bins)
        else:
            # Bounds that cannot be either: the bin count is refused first, not divided by.
            computeNumericHistogram2(one_to_five, "x", math.nan, 1.0, bins)
    assert str(raised.value) == f"bins must be a positive integer, got {bins!r}"
    assert jobs.count == 0


@pytest.mark.parametrize(
    "bound",
    [
        math.nan,
        math.inf,
        -math.inf,
        np.float32("nan"),
        np.float32("inf"),
        np.float64("-inf"),
        Decimal("NaN"),
        Decimal("Infinity"),
        None,
        "1",
        True,  # a boolean is no bound
        False,
    ],
    ids=repr,
)
@pytest.mark.parametrize("which", ["max_val", "min_val"])
def test_histogram2_refuses_non_finite_bounds_before_spark_work(one_to_five, count_jobs, bound, which):
    bounds = {"max_val": 5.0, "min_val": 1.0, which: bound}
    with count_jobs() as jobs, pytest.raises(ValueError) as raised:
        computeNumericHistogram2(one_to_five, "x", bins=2, **bounds)
    assert str(raised.value) == (
        "Histogram bounds must be finite numbers, "
        f"got min_val={bounds['min_val']!r} and max_val={bounds['max_val']!r}"
    )
    assert jobs.count == 0


def text_bucket_counts(df, low, high, bins, buckets):
    """Per bucket 1..buckets, the count of width_bucket over the bounds written as SQL text."""
    rows = df.selectExpr(f"width_bucket(x, {low}, {high}, {bins}) as b").groupBy("b").count().collect()
    per_bucket = {r["b"]: r["count"] for r in rows}
    return [per_bucket.get(k, 0) for k in range(1, buckets + 1)]


# Values that sit on, or one step beside, the bounds as written: the decimal 0.1 that the
# text of float32(0.1) reads as lies below the float32's own value.
NEAR_TENTH = [0.1, float(np.float32(0.1)), float(np.nextafter(0.1, 0)), 0.2, 0.3, 0.30000000000000004, 0.25]


@pytest.mark.parametrize(
    "column_type, values, low, high, bins",
    [
        ("double", NEAR_TENTH, 0.1, 0.3, 4),
        ("double", NEAR_TENTH, np.float32(0.1), np.float32(0.3), 4),
        ("double", NEAR_TENTH, np.float64(0.1), 0.30000000000000004, 3),
        ("double", NEAR_TENTH, Decimal("0.10"), Decimal("0.3"), 4),
        ("double", [1e-05, 2e-05, 1.5e-05, 1e16, 5e15], 1e-05, 1e16, 7),
        ("double", [1e-05, 3e-05, 2e-05], Decimal("1E-5"), Decimal("3.0E-5"), 2),
        ("int", [1, 2, 3, 4, 5, -7], 1, 5, 2),
        ("bigint", [-(2**62), 0, 2**62], -(2**63), 2**64, 3),
        ("bigint", [1, 2, 3], np.int32(1), np.int64(3), np.int8(2)),
        ("decimal(20,3)", [Decimal("0.100"), Decimal("0.200"), Decimal("0.299")], 0.1, 0.3, 2),
        ("decimal(20,3)", [Decimal("0.100"), Decimal("0.300")], Decimal("0.1"), Decimal("0.3"), 2),
    ],
)
def test_histogram2_bounds_reach_spark_as_their_text_would(
    spark_session, ansi, column_type, values, low, high, bins
):
    df = spark_session.createDataFrame([(v,) for v in values], f"x {column_type}").repartition(3)
    edges, counts = computeNumericHistogram2(df, "x", high, low, bins)
    assert counts == text_bucket_counts(df, low, high, bins, bins)
    assert edges == [low + (i * ((high - low) / bins)) for i in range(bins + 1)]


@pytest.mark.parametrize(
    "column_type, values, bins",
    [
        ("float", [0.1, 0.2, 0.3, 0.7], 3),  # float bounds whose texts are long decimals
        ("double", [1e-05, 0.5, 3e-05, 1e16], 4),
        ("decimal(12,3)", [Decimal("0.125"), Decimal("1.500"), Decimal("2.000")], 3),
        ("bigint", [-(2**63), 0, 2**63 - 1], 2),
    ],
)
def test_histogram_bounds_from_data_reach_spark_as_their_text_would(
    spark_session, ansi, column_type, values, bins
):
    df = spark_session.createDataFrame([(v,) for v in values], f"x {column_type}").repartition(2)
    low, high = df.agg(F.min("x"), F.max("x")).first()
    expected = text_bucket_counts(df, low, high, bins, bins + 1)
    expected[-2] += expected[-1]
    edges, counts = computeNumericHistogram(df, "x", bins)
    assert counts == expected[:-1]
    assert edges[0] == low


class TextIsSql(float):
    """A float whose text form is a piece of Spark SQL."""

    def __str__(self):
        return "`x` - 100"


def test_histogram2_bounds_never_become_query_text(one_to_five):
    assert computeNumericHistogram2(one_to_five, "x", 5.0, TextIsSql(1.0), 2) == (
        computeNumericHistogram2(one_to_five, "x", 5.0, 1.0, 2)
    )


@pytest.mark.parametrize("name", ["value", "VALUE", "vAlUe"])
def test_histograms_resolve_names_as_spark_does(spark_session, name):
    # A float column, so that only its type, looked up through the name, keeps NaN out.
    df = spark_session.createDataFrame([(v,) for v in [1.0, 2.0, 3.0, math.nan, math.inf]], "Value double")
    assert computeNumericHistogram(df, name, 2) == ([1.0, 2.0, 3.0], [1, 2])
    assert computeNumericHistogram2(df, name, 3.0, 1.0, 2) == ([1.0, 2.0, 3.0], [1, 1])


@pytest.mark.parametrize("func", ["one", "two"])
def test_histograms_of_unknown_column_fail_in_analysis(one_to_five, count_jobs, func):
    with count_jobs() as jobs, pytest.raises(AnalysisException):
        if func == "one":
            computeNumericHistogram(one_to_five, "y", 2)
        else:
            computeNumericHistogram2(one_to_five, "y", 5.0, 1.0, 2)
    assert jobs.count == 0


@pytest.mark.parametrize(
    "call, parameter",
    [
        (hash_df, "df"),
        (guess_cont_cat_col, "data"),
        (lambda frame: computeNumericHistogram(frame, "x", 2), "df"),
        (lambda frame: computeNumericHistogram2(frame, "x", 5.0, 1.0, 2), "df"),
    ],
    ids=["hash_df", "guess_cont_cat_col", "computeNumericHistogram", "computeNumericHistogram2"],
)
@pytest.mark.parametrize("frame", [None, pd.DataFrame({"x": [1.0, 2.0]})], ids=["None", "pandas"])
def test_utilities_refuse_what_is_no_spark_frame(call, parameter, frame):
    with pytest.raises(TypeError, match=f"^{parameter} must be a pyspark.sql.DataFrame, got "):
        call(frame)


def test_histogram_of_column_without_values_fails(spark_session):
    df = spark_session.createDataFrame([(None,), (None,)], "x double")
    with pytest.raises(TypeError):
        computeNumericHistogram(df, "x", 2)


DOUBLE_MAX = 1.7976931348623157e308
# Ranges whose bins have no finite width, or no width a double (or the decimal arithmetic of
# the edges) can tell apart from 0: numpy refuses them all, "Too many bins for data range".
UNSIZABLE = {
    "range-overflows-a-double": ("double", [-1.7e308, 0.0, 1.7e308], 4),
    "widest-doubles-in-one-bin": ("double", [-DOUBLE_MAX, DOUBLE_MAX], 1),
    "longs-one-double-apart": ("bigint", [2**62, 2**62 + 1, 2**62 + 2], 3),
    "decimals-one-edge-apart": ("decimal(38,0)", [Decimal(10**37 + i) for i in range(3)], 3),
    "doubles-one-step-apart": ("double", [1.0, math.nextafter(1.0, 2.0)], 4),
}


@pytest.mark.parametrize("column_type, values, bins", UNSIZABLE.values(), ids=UNSIZABLE.keys())
def test_histogram_refuses_bins_without_finite_size(
    spark_session, ansi, count_jobs, column_type, values, bins
):
    df = spark_session.createDataFrame([(v,) for v in values], f"`x y` {column_type}").repartition(3)
    with count_jobs() as jobs, pytest.raises(ValueError) as raised:
        computeNumericHistogram(df, "x y", bins)
    assert str(raised.value) == (
        f"Too many bins for the data range of column 'x y': cannot create {bins} finite-sized bins "
        f"between {min(values)} and {max(values)}"
    )
    assert jobs.count == 1  # the bounds, and no histogram


@pytest.mark.parametrize("column_type, values, bins", UNSIZABLE.values(), ids=UNSIZABLE.keys())
def test_histogram2_refuses_bins_without_finite_size_before_spark_work(
    spark_session, count_jobs, column_type, values, bins
):
    df = spark_session.createDataFrame([(v,) for v in values], f"x {column_type}")
    low, high = min(values), max(values)
    with count_jobs() as jobs, pytest.raises(ValueError) as raised:
        computeNumericHistogram2(df, "x", max_val=high, min_val=low, bins=bins)
    assert str(raised.value) == (
        f"Too many bins for the range of the bounds of column 'x': cannot create {bins} finite-sized bins "
        f"between min_val={low!r} and max_val={high!r}"
    )
    assert jobs.count == 0


def exact_counts(values, bins):
    """Counts in equal bins between the extremes, worked out on fractions; the maximum in the last."""
    finite = [Fraction(v) for v in values if v is not None]
    low, high = min(finite), max(finite)
    counts = [0] * bins
    for v in finite:
        counts[min(int((v - low) * bins / (high - low)), bins - 1)] += 1
    return counts


# Integers beyond what a double holds exactly, and decimals beyond what it tells apart.
EXACT = {
    # In doubles: [50, 49, 50, 51].
    "longs-near-2**62-a-thousand-apart": ("bigint", [2**62 + 1000 * i for i in range(200)], 4),
    "longs-at-both-ends": ("bigint", [-(2**63), -(2**63) + 1, 0, 2**63 - 2, 2**63 - 1], 3),
    # On each edge and beside it, where a double is four apart: in doubles [2, 3, ..., 3, 4].
    "longs-on-their-edges": (
        "bigint",
        [2**54 + 1 + 24 * k + d for k in range(11) for d in (-1, 0, 1) if 0 <= 24 * k + d] + [2**54 + 265],
        11,
    ),
    "decimals-one-apart": ("decimal(38,0)", [Decimal(10**20 + i) for i in range(3)], 3),
    "decimal-fractions-on-their-edges": (
        "decimal(30,10)",
        [Decimal("12345678901234567890.0000000000") + Decimal(k) / 4 for k in range(9)],
        8,
    ),
    # More bins than a tree of comparisons serves.
    "many-bins-of-longs": ("bigint", [2**62 + 1000 * i for i in range(200)] + [2**62 + 499], 40),
    "many-bins-of-decimal-fractions": (
        "decimal(30,10)",
        [Decimal("12345678901234567890.0000000000") + Decimal(k) / 4 for k in range(-1, 66)],
        67,
    ),
}


@pytest.mark.parametrize("column_type, values, bins", EXACT.values(), ids=EXACT.keys())
def test_histogram_counts_integers_and_decimals_exactly(
    spark_session, ansi, count_jobs, column_type, values, bins
):
    df = spark_session.createDataFrame([(v,) for v in values], f"x {column_type}").repartition(3)
    with count_jobs() as jobs:
        edges, counts = computeNumericHistogram(df, "x", bins)
    assert counts == exact_counts(values, bins)
    step = (max(values) - min(values)) / bins
    assert edges == [min(values) + (i * step) for i in range(bins + 1)]
    assert jobs.count == 2


# --- column kind guess -------------------------------------------------------


@pytest.mark.parametrize(
    "n_rows, expr, categorical",
    [
        (1000, "cast(1 as int)", False),  # 1/1000 is not below the threshold
        (1001, "cast(1 as int)", True),
        (2000, "if(id % 10 = 0, null, 1)", False),  # the null is a second value
        (3000, "cast(id % 2 as decimal(10,2))", True),
        (3000, "cast(id % 2 as double)", False),
        (10, "cast(id as string)", True),
        (10, "id % 2 = 0", True),
        (5000, "id", False),
        (50000, "xxhash64(id)", False),
        (2000, "cast(null as int)", True),  # the null alone is one value
        # a narrow range of values: at most the range's width of values
        (5000, "cast(id % 4 - 2 as tinyint)", True),
        (5000, "cast(id % 5 as smallint)", False),  # 5/5000 is not below the threshold
        (20000, "cast((id % 19) / 100 as decimal(10,2))", True),  # a decimal counts in its last digit
        (20000, "cast((id % 20) / 100 as decimal(10,2))", False),
        (20000, "cast((id % 19) * 1000 as decimal(12,0))", True),
        # few values over a wide range, and values that a subset of the rows misses: counted
        (5000, "if(id % 2 = 0, 0, 1000000000000)", True),
        (5000, "if(id % 3 = 0, -9223372036854775808, 9223372036854775807)", True),
        # two values in 2,500 rows, just below the share: the subset of rows shows both
        (2500, "if(id % 2 = 0, 100, 1000000000023)", True),
        (5000, "cast(id % 4 * 100000 as int)", True),
        (5000, "cast(id % 5 * 100000 as int)", False),
        (5000, "if(id % 5 = 0, null, cast(id % 4 * 100000 as decimal(20,3)))", False),
        (100000, "if(id < 99902, 5, id * 1000)", True),  # 99 values, 98 of them once
        (100000, "if(id < 99901, 5, id * 1000)", False),  # 100 values
        (100000, "if(id < 99902, null, id * 1000)", True),
    ],
)
def test_guess_by_type_and_distinct_share(spark_session, ansi, n_rows, expr, categorical):
    df = spark_session.range(0, n_rows, 1, 3).selectExpr(f"{expr} as c")
    expected = (["c"], []) if categorical else ([], ["c"])
    assert guess_cont_cat_col(df) == expected
    # However the rows are partitioned.
    assert guess_cont_cat_col(df.repartition(7)) == expected


@pytest.mark.parametrize(
    "n_rows, exprs, expected",
    [
        # Each column's distinct values among the subset of rows, not the subset's rows.
        (5000, ["id % 2 * 1000000000000 as a", "id as b"], (["a"], ["b"])),
        (5000, ["id as b", "if(id % 3 = 0, null, -7) as a"], (["a"], ["b"])),
        (5000, ["id % 2 * 1000000000000 as a", "id % 4 * 1000000000000 - 7 as b"], (["a", "b"], [])),
        (20000, ["id % 25 * 100000 as a", "id % 19 * 100000 as b", "id % 7 as c"], (["b", "c"], ["a"])),
    ],
)
def test_guess_judges_each_of_several_columns_by_its_own_values(spark_session, ansi, n_rows, exprs, expected):
    df = spark_session.range(0, n_rows, 1, 3).selectExpr(*exprs)
    assert guess_cont_cat_col(df) == expected
    assert guess_cont_cat_col(df.repartition(7)) == expected


def test_guess_sorts_names_by_character_code(spark_session):
    df = spark_session.createDataFrame([("x", "y", "z", 1.0)], "b string, A string, a string, v double")
    assert guess_cont_cat_col(df) == (["A", "a", "b"], ["v"])


@pytest.mark.parametrize(
    "value, categorical",
    [
        ("id % {k}", True),  # every column decided by its range
        ("if(id % {k} = 0, -5, 1000000000000)", True),  # every column counted
        ("id * {k}", False),  # every column decided by the subset of rows
    ],
)
def test_guess_runs_in_two_jobs_at_most_whatever_the_number_of_columns(
    spark_session, count_jobs, value, categorical
):
    df = spark_session.range(20000).selectExpr(
        *[f"{value.format(k=k + 2)} as `c {k}.x`" for k in range(12)], "cast(id as string) s"
    )
    with count_jobs() as jobs:
        found, others = guess_cont_cat_col(df)
    assert jobs.count <= 2
    numeric = sorted(c for c in df.columns if c != "s")
    assert (found, others) == ((sorted(df.columns), []) if categorical else (["s"], numeric))


@pytest.mark.parametrize(
    "schema, expected",
    [
        ("i int, s string, d double", (["s"], ["d", "i"])),  # no rows: integral columns stay continuous
        ("s string, d double", (["s"], ["d"])),
        ("", ([], [])),
    ],
)
def test_guess_on_frame_without_rows(spark_session, schema, expected):
    df = spark_session.createDataFrame([], schema) if schema else spark_session.range(0).select()
    assert guess_cont_cat_col(df) == expected


# --- predictions -------------------------------------------------------------


@pytest.fixture(scope="module")
def regression_frame(spark_session):
    pdf = pd.DataFrame({"x1": np.arange(20.0), "x2": np.arange(20.0) % 3, "y": np.arange(20) * 2})
    model = LinearRegression().fit(pdf[["x1", "x2"]], pdf["y"])
    df = spark_session.createDataFrame(pdf).withColumn("y", F.col("y").cast("int"))
    return model, pdf, df


def test_predictions_is_registered_for_spark_frames():
    assert ("predictions", SparkDataFrame) in registrations()
    assert implementation_for("predictions", spark_frame_instance()) is not None


def spark_frame_instance():
    from pyspark.sql import SparkSession

    return SparkSession.getActiveSession().range(1)


def test_predictions_default_features_and_double_column(spark_session, regression_frame, count_jobs):
    model, pdf, df = regression_frame
    features_only = df.drop("y")
    with count_jobs() as jobs:
        result, label = predictions_from_sklearn(model, features_only)
    assert jobs.count == 0
    assert label == "predictions"
    assert result.columns == ["x1", "x2", "predictions"]
    assert result.schema["predictions"].dataType == DoubleType()
    got = [r["predictions"] for r in result.orderBy("x1").collect()]
    # Batches of rows and the whole frame may round the fit's products apart by a few units
    # in the last place of the largest prediction (about 40); one prediction is nearly 0.
    np.testing.assert_allclose(got, model.predict(pdf[["x1", "x2"]]), rtol=0, atol=1e-13)


def test_predictions_target_left_out_and_type_given(spark_session, regression_frame):
    model, pdf, df = regression_frame
    result, label = predictions_from_sklearn(model, df, prediction_label="p q", target_label="y")
    assert label == "p q"
    assert result.schema["p q"].dataType == df.schema["y"].dataType
    # The fitted predictions lie within rounding of whole numbers, on either side of them
    # with another fit: the cast is checked against the very doubles it truncates.
    doubles, _ = predictions_from_sklearn(model, df, feature_cols=["x1", "x2"])
    expected = [int(r["predictions"]) for r in doubles.orderBy("x1").collect()]
    assert [r["p q"] for r in result.orderBy("x1").collect()] == expected


def test_predictions_target_name_resolved_as_spark_does(spark_session, regression_frame):
    model, _, df = regression_frame
    result, _ = predictions_from_sklearn(model, df, feature_cols=["x1", "x2"], target_label="Y")
    assert result.schema["predictions"].dataType == IntegerType()


def test_predictions_given_feature_list_used_unchanged(spark_session, regression_frame):
    model, pdf, df = regression_frame
    renamed = df.withColumnRenamed("x1", "a.b")
    result, _ = predictions_from_sklearn(
        model, renamed, feature_cols=["a.b", "x2"], exclude_labels=["x2"], target_label="y"
    )
    assert result.count() == 20
    assert result.schema["predictions"].dataType == renamed.schema["y"].dataType


def test_predictions_through_host_dispatch(spark_session, regression_frame):
    model, _, df = regression_frame
    result, label = calculate_with("predictions", df, model, df.drop("y"), exclude_labels=["nothing"])
    assert label == "predictions" and result.count() == 20


def test_predictions_unknown_target_fails_at_call(spark_session, regression_frame):
    model, _, df = regression_frame
    with pytest.raises(KeyError):
        predictions_from_sklearn(model, df.drop("y"), target_label="missing")


class SubPrecalculated(SparkPrecalculatedModel):
    def __getstate__(self):  # the stored frame cannot travel to the workers
        return {}

    def predict(self, x):  # a subclass is called like any fitted model, with pandas batches
        return np.zeros(len(x))


def test_predictions_precalculated_model_exact_type(spark_session):
    stored = spark_session.createDataFrame([(1, 0.5), (2, 0.7)], "id long, score double")
    data = spark_session.createDataFrame([(1,), (2,), (3,)], "id long")
    model = SparkPrecalculatedModel(stored, "score")
    result, label = predictions_from_sklearn(model, data, prediction_label="ignored", target_label="id")
    assert label == "score"
    assert result.schema["score"].dataType == DoubleType()
    assert sorted(result.collect(), key=lambda r: r.id) == [(1, 0.5), (2, 0.7), (3, None)]

    sub = SubPrecalculated(stored, "score")
    result, label = predictions_from_sklearn(sub, data)
    assert label == "predictions"
    assert result.schema["predictions"].dataType == DoubleType()
    assert result.schema["id"].dataType == LongType()
    assert [r.predictions for r in result.collect()] == [0.0, 0.0, 0.0]


class ConnectDataFrame:
    """Stands for a DataFrame of a Spark Connect session: its class lives in pyspark's Connect
    modules. It has no Spark context, so any use of it fails."""

    def __getattr__(self, name):
        raise AssertionError(f"the frame was used: {name}")


ConnectDataFrame.__name__ = ConnectDataFrame.__qualname__ = "DataFrame"
ConnectDataFrame.__module__ = "pyspark.sql.connect.dataframe"


def test_predictions_in_a_connect_session_ask_for_a_classic_one(spark_session, regression_frame, count_jobs):
    model, _, _ = regression_frame
    with count_jobs() as jobs, pytest.raises(NotImplementedError) as raised:
        predictions_from_sklearn(model, ConnectDataFrame(), target_label="y")
    assert jobs.count == 0
    message = str(raised.value)
    assert message.startswith("The predictions calculation needs a classic Spark session")
    assert "Spark Connect" in message and "SparkPrecalculatedModel" in message
