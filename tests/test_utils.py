import datetime
import decimal
import inspect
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
from sklearn.tree import DecisionTreeClassifier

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


@pytest.mark.parametrize(
    "min_val, max_val",
    [(0.0, Decimal("2")), (Decimal("0"), np.float64(2.0)), (Fraction(0), Decimal("2"))],
    ids=["float-decimal", "decimal-numpy-float", "fraction-decimal"],
)
def test_histogram2_refuses_bounds_that_do_not_subtract_before_spark_work(
    one_to_five, count_jobs, min_val, max_val
):
    with count_jobs() as jobs, pytest.raises(TypeError) as raised:
        computeNumericHistogram2(one_to_five, "x", max_val, min_val, 2)
    assert str(raised.value) == (
        "Histogram bounds must be numbers that subtract one from the other (a decimal and a float do "
        f"not), got min_val={min_val!r} and max_val={max_val!r}"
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
    # Within 2**53, but bins times the span passes it: width_bucket puts the middle value in bin 63.
    "longs-whose-span-times-bins-passes-2**53": ("bigint", [0, 142971416742005, 145277407334618], 63),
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
    # Decimal edges carry at least the digits of the column's values, and Python's 28 at least.
    digits = max([28] + [len(r[0].as_tuple().digits) for r in df.collect() if isinstance(r[0], Decimal)])
    with decimal.localcontext(decimal.Context(prec=digits)):
        step = (max(values) - min(values)) / bins
        assert edges == [min(values) + (i * step) for i in range(bins + 1)]
    assert jobs.count == 2


@pytest.mark.parametrize(
    "values, bins, misplaced",
    [
        # bins * span is 2**53 exactly: every product width_bucket forms is still a whole double.
        ([0, 2**51 - 1, 2**51, 2**51 + 1, 2**52 - 1, 2**52], 2, False),
        # Just past it (63 * span is about 1.016 * 2**53), the product is rounded up to an edge.
        ([0, 142971416742005, 145277407334618], 63, True),
    ],
)
def test_width_bucket_misplaces_integers_once_bins_times_span_passes_2_53(
    spark_session, values, bins, misplaced
):
    # What the histograms' choice between width_bucket and the exact buckets rests on.
    df = spark_session.createDataFrame([(v,) for v in values], "x bigint")
    in_doubles = text_bucket_counts(df, min(values), max(values), bins, bins + 1)
    past_the_last = in_doubles.pop()  # the maximum, counted in the last bin
    in_doubles[-1] += past_the_last
    assert (in_doubles != exact_counts(values, bins)) == misplaced
    assert computeNumericHistogram(df, "x", bins)[1] == exact_counts(values, bins)


def exact_literal(bound):
    """The exact value of a bound as Spark SQL reads its text: a float in exponent form as a double."""
    if isinstance(bound, float) and "e" in repr(bound):
        return Fraction(bound)
    return Fraction(str(bound))


def exact_bounded_counts(values, min_val, max_val, bins):
    """width_bucket's counts 1..bins on exact values: from min_val up to, not including, max_val
    (down to, not including, a max_val below min_val)."""
    low, high = exact_literal(min_val), exact_literal(max_val)
    counts = [0] * bins
    for v in values:
        if v is None or (isinstance(v, float) and not math.isfinite(v)):
            continue
        share = (Fraction(v) - low) / (high - low)  # 0 at min_val, 1 at max_val
        if 0 <= share < 1:
            counts[math.floor(share * bins)] += 1
    return counts


NEAR_TOP = math.nextafter(-1.9136669928314882, -math.inf)
NEAR_BOTTOM = math.nextafter(-1.3627113771019648, math.inf)
BOUNDED_EXACT = {
    # (column type, values, min_val, max_val, bins)
    "decimals-beyond-double-resolution": (
        "decimal(38,0)",
        [Decimal(10**20 + i) for i in range(3)],
        Decimal(10**20),
        Decimal(10**20 + 3),
        3,
    ),
    "longs-a-thousand-apart": ("bigint", [2**62 + 1000 * i for i in range(200)], 2**62, 2**62 + 199000, 7),
    "longs-over-the-long-range": ("bigint", [2**63 - 1, 2**63 - 2, 0, -(2**63)], -(2**63), 2**63 - 1, 2),
    "longs-whose-span-times-bins-passes-2**53": (
        "bigint",
        [0, 142971416742005, 145277407334618],
        0,
        145277407334618,
        63,
    ),
    "longs-between-bounds-beyond-longs": ("bigint", [-(2**63), -1, 0, 2**62, 2**63 - 1], -(2**70), 2**70, 4),
    "falling-bounds-of-longs": ("bigint", [2**62 + 1000 * i for i in range(200)], 2**62 + 199000, 2**62, 7),
    "ints-between-fractional-bounds": ("int", [-4, -3, -3, -2], -4.0, -2.8, 6),  # -3 is an edge
    "bytes-between-bounds-beyond-bytes": ("tinyint", [-128, -1, 0, 127], -200, 200, 3),
    "decimal-on-an-edge": ("decimal(5,2)", [Decimal("0.10"), Decimal("0.30"), Decimal("0.49")], 0.1, 0.5, 2),
    "decimals-between-bounds-beyond-the-type": (
        "decimal(5,2)",
        [Decimal("-999.99"), Decimal("1.00"), Decimal("999.99")],
        Decimal("-1E+10"),
        Decimal("1E+10"),
        4,
    ),
    "falling-bounds-of-decimals": (
        "decimal(30,10)",
        [Decimal("12345678901234567890.0000000000") + Decimal(k) / 4 for k in range(9)],
        Decimal("12345678901234567892"),
        Decimal("12345678901234567890"),
        8,
    ),
    "many-bins-of-decimal-fractions": (
        "decimal(30,10)",
        [Decimal("12345678901234567890.0000000000") + Decimal(k) / 4 for k in range(-1, 68)],
        Decimal("12345678901234567890"),
        Decimal("12345678901234567906.5"),
        66,
    ),
    # bins * (value - min_val) overflows a double: width_bucket gives such a value no bucket.
    "doubles-whose-product-overflows": ("double", [-8e307, 0.0, 7e307, 8e307], -8e307, 8e307, 4),
    "falling-doubles-whose-product-overflows": ("double", [-8e307, 0.0, 7e307, 8e307], 8e307, -8e307, 4),
    "many-bins-of-wide-doubles": ("double", [0.0, 1e305, 5e304, 9.99e304, math.inf], 0.0, 1e305, 10000),
    "wide-floats": ("float", [-3e38, 0.0, 3e38], -3.4e38, 3.4e38, 20),
    # Rounded, the bucket of the double just below max_val is past the last one.
    "double-just-below-max_val": ("double", [NEAR_TOP, -5.0], -6.2030054176794724, -1.9136669928314882, 32),
    "double-just-above-a-falling-max_val": (
        "double",
        [NEAR_BOTTOM, 0.0],
        1.0571915258593023,
        -1.3627113771019648,
        16,
    ),
}


@pytest.mark.parametrize(
    "column_type, values, min_val, max_val, bins", BOUNDED_EXACT.values(), ids=BOUNDED_EXACT.keys()
)
def test_histogram2_counts_exactly_where_doubles_misplace_or_lose_a_value(
    spark_session, ansi, count_jobs, column_type, values, min_val, max_val, bins
):
    df = spark_session.createDataFrame([(v,) for v in values], f"x {column_type}").repartition(3)
    with count_jobs() as jobs:
        edges, counts = computeNumericHistogram2(df, "x", max_val, min_val, bins)
    assert counts == exact_bounded_counts(values, min_val, max_val, bins)
    assert len(edges) == bins + 1 and edges[0] == min_val + 0 * ((max_val - min_val) / bins)
    assert jobs.count == 1


@pytest.mark.parametrize(
    "values, min_val, max_val, bins",
    [
        ([-8e307, 0.0, 7e307, 8e307], -8e307, 8e307, 4),
        ([0.0, 1e305, 5.00001e304, 9.98765e304, 3.33333e304], 0.0, 1e305, 10000),
        ([NEAR_TOP, -5.0], -6.2030054176794724, -1.9136669928314882, 32),
    ],
)
def test_histograms_of_doubles_match_numpy_where_width_bucket_loses_values(
    spark_session, ansi, values, min_val, max_val, bins
):
    df = spark_session.createDataFrame([(v,) for v in values], "x double").repartition(3)
    inside = [v for v in values if min_val <= v < max_val]
    assert computeNumericHistogram2(df, "x", max_val, min_val, bins)[1] == (
        np.histogram(inside, bins=bins, range=(min_val, max_val))[0].tolist()
    )
    assert computeNumericHistogram(df, "x", bins)[1] == np.histogram(values, bins=bins)[0].tolist()


DECIMAL_EDGES = {
    # (column type, values, bins): decimals of more digits than Python's default 28
    "all-fraction-digits": ("decimal(38,37)", [Decimal("1." + "1" * 37), Decimal("9." + "9" * 37)], 5),
    "range-of-39-digits": (
        "decimal(38,37)",
        [Decimal("-9." + "9" * 37), Decimal(0), Decimal("9." + "9" * 37)],
        3,
    ),
    "fractions-near-1.2e27": (
        "decimal(38,10)",
        [Decimal(f"1234567890123456789012345678.{k:010d}") for k in range(1, 81, 3)],
        40,
    ),
    "one-apart-near-10**37": ("decimal(38,0)", [Decimal(10**37 + i) for i in range(3)], 3),
    "ordinary": ("decimal(5,2)", [Decimal("1.50"), Decimal("2.00"), Decimal("3.25")], 3),
}
CONTEXTS = {
    "default": decimal.Context(),
    "10-digits": decimal.Context(prec=10),
    "60-digits-rounding-down": decimal.Context(prec=60, rounding=decimal.ROUND_DOWN),
    "inexact-trapped": decimal.Context(traps=[decimal.Inexact]),
}


@pytest.mark.parametrize("context", CONTEXTS.values(), ids=CONTEXTS.keys())
@pytest.mark.parametrize("column_type, values, bins", DECIMAL_EDGES.values(), ids=DECIMAL_EDGES.keys())
def test_decimal_edges_hold_the_values_whatever_the_callers_context(
    spark_session, column_type, values, bins, context
):
    df = spark_session.createDataFrame([(v,) for v in values], f"x {column_type}").repartition(3)
    low, high = min(values), max(values)
    with decimal.localcontext(context):
        edges, counts = computeNumericHistogram(df, "x", bins)
        edges2, counts2 = computeNumericHistogram2(df, "x", high, low, bins)
    assert counts == exact_counts(values, bins)
    assert counts2 == exact_bounded_counts(values, low, high, bins)
    assert edges2 == edges and all(isinstance(e, Decimal) for e in edges)
    assert edges[0] == low and edges == sorted(set(edges))
    # Each edge closer to its exact value than a thousandth of a bin.
    width = (Fraction(high) - Fraction(low)) / bins
    assert all(abs(Fraction(e) - Fraction(low) - i * width) < width / 1000 for i, e in enumerate(edges))
    # Python's default context where it suffices: the edges are those of its arithmetic.
    if column_type == "decimal(5,2)":
        step = (high - low) / bins
        assert edges == [low + (i * step) for i in range(bins + 1)]
        assert [str(e) for e in edges] == [str(low + (i * step)) for i in range(bins + 1)]


def test_decimal_edges_hold_a_range_of_a_digit_more_than_the_bounds(spark_session):
    # The range, 19.9...98, needs 39 digits: rounded to the 38 of the column it is 20, which puts
    # the middle edge a unit off 0 and the last above the column's maximum.
    nines, minus_nines = Decimal("9." + "9" * 37), Decimal("-9." + "9" * 37)
    df = spark_session.createDataFrame([(minus_nines,), (Decimal(0),), (nines,)], "x decimal(38,37)")
    edges, counts = computeNumericHistogram(df, "x", 2)
    assert (edges, counts) == ([minus_nines, 0, nines], [1, 2])
    assert computeNumericHistogram2(df, "x", nines, minus_nines, 2) == ([minus_nines, 0, nines], [1, 1])


NOT_NUMERIC = {
    "string": ("string", ["1", "2", "x"]),
    "boolean": ("boolean", [True, False, True]),
    "date": ("date", [datetime.date(2024, 1, 1), datetime.date(2024, 1, 2)]),
    "one-date": ("date", [datetime.date(2024, 1, 1)]),
    "timestamp": ("timestamp", [datetime.datetime(2024, 1, 1)]),
    "array": ("array<int>", [[1], [2]]),
    "no-rows-of-text": ("string", []),
}


@pytest.mark.parametrize("func", ["one", "two"])
@pytest.mark.parametrize("column_type, values", NOT_NUMERIC.values(), ids=NOT_NUMERIC.keys())
def test_histograms_refuse_a_column_that_is_not_numeric_before_spark_work(
    spark_session, ansi, count_jobs, func, column_type, values
):
    df = spark_session.createDataFrame([(v,) for v in values], f"`x y` {column_type}").repartition(3)
    name = "computeNumericHistogram" if func == "one" else "computeNumericHistogram2"
    with count_jobs() as jobs, pytest.raises(TypeError) as raised:
        if func == "one":
            computeNumericHistogram(df, "x y", 2)
        else:
            computeNumericHistogram2(df, "x y", 3.0, 0.0, 2)
    assert str(raised.value) == (
        f"{name} needs a numeric column, but column 'x y' is of type {df.schema[0].dataType.simpleString()}: "
        "use a byte, short, integer, long, float, double or decimal column, "
        "or cast this one to a numeric type."
    )
    assert jobs.count == 0


@pytest.mark.parametrize(
    "column_type, values, missing",
    [
        ("double", [None, None], "nulls, NaN or infinities"),
        ("double", [math.nan, math.inf, -math.inf, None], "nulls, NaN or infinities"),
        ("float", [], "nulls, NaN or infinities"),
        ("int", [None], "nulls"),
        ("decimal(10,2)", [], "nulls"),
    ],
)
def test_histogram_of_a_column_without_a_finite_value_says_so_after_its_bounds(
    spark_session, ansi, count_jobs, column_type, values, missing
):
    df = spark_session.createDataFrame([(v,) for v in values], f"x {column_type}").repartition(3)
    with count_jobs() as jobs, pytest.raises(TypeError) as raised:
        computeNumericHistogram(df, "x", 2)
    assert str(raised.value) == (
        "computeNumericHistogram needs at least one finite number in column 'x' to place its bins between, "
        f"but the column has none: it has no rows, or only {missing}."
    )
    assert jobs.count == 1
    # With bounds of the caller's, such a column has nothing in any bin.
    assert computeNumericHistogram2(df, "x", 2, 0, 2)[1] == [0, 0]


@pytest.mark.parametrize("func", [computeNumericHistogram, computeNumericHistogram2])
def test_histogram_docs_list_the_parameters_in_signature_order(func):
    doc = inspect.getdoc(func)
    listed = doc.split("Parameters\n----------\n")[1].split("\n\n")[0].splitlines()
    assert [line.split(":")[0] for line in listed] == list(inspect.signature(func).parameters)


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


@pytest.mark.parametrize(
    "n_rows, expr, categorical",
    [
        # Two values 131,071 apart share a place (the whole number modulo 131,071): their
        # places bound the values from below, and the values are counted.
        (1500, "if(id % 2 = 0, 0, 131071)", False),
        (2500, "if(id % 2 = 0, 0, 131071)", True),
        (1500, "if(id % 2 = 0, -1, 131070)", False),
        # ... one unit closer, each value has a place of its own: the places are the values.
        (1500, "if(id % 2 = 0, 0, 131070)", False),
        (2500, "if(id % 2 = 0, 0, 131070)", True),
        # Many values in one place; few values in one place.
        (5000, "id * 131071", False),
        (2500, "id % 3 * 131071", False),
        (3500, "id % 3 * 131071", True),
        # The null is a value of its own beside the places.
        (2500, "if(id % 3 = 0, null, id % 2)", False),
        (3500, "cast(if(id % 3 = 0, null, id % 2 - 100) as tinyint)", True),
        (2500, "cast(id % 3 - 32768 as smallint)", False),
        # A decimal is placed by its units, one of more than 18 digits by its hash.
        (1500, "cast(if(id % 2 = 0, 0, 1310.71) as decimal(10,2))", False),
        (2500, "cast(if(id % 2 = 0, 0, 1310.71) as decimal(10,2))", True),
        (1500, "cast(if(id % 2 = 0, -999999999999999999, 1310.71) as decimal(18,0))", False),
        (1500, "cast(if(id % 2 = 0, -1.5, 1.5) as decimal(38,18))", False),
        (2500, "cast(if(id % 2 = 0, 0, 1e20) as decimal(38,0))", True),
        (5000, "cast(id * 131071 / 1000 as decimal(38,3))", False),
    ],
)
@pytest.mark.parametrize("partitions", [1, 5])
def test_guess_agrees_with_the_distinct_count_of_the_column(
    spark_session, ansi, n_rows, expr, categorical, partitions
):
    df = spark_session.range(0, n_rows, 1, partitions).selectExpr(f"{expr} as c")
    # The table's own check: the share of the column's distinct rows.
    assert (df.distinct().count() / n_rows < 0.001) == categorical
    assert guess_cont_cat_col(df) == ((["c"], []) if categorical else ([], ["c"]))


@pytest.mark.parametrize("max_fields", [None, "1000"], ids=["bits-in-aggregates", "bits-in-rows"])
def test_guess_decides_close_values_in_one_job_of_a_task_per_partition(spark_session, count_jobs, max_fields):
    # Each column's values lie close together, so their places are their distinct values: one
    # aggregate of one scan decides every column, whatever the number of columns and of
    # shuffle partitions, without a shuffle spread over the shuffle partitions.
    width = 40
    df = spark_session.range(0, 5000, 1, 2).selectExpr(
        *[f"(id * {k + 1}) % {k + 3} as `c {k}.x`" for k in range(width)]
    )
    # Rows of 200 fields pass Spark's default limit of a compiled stage, not a limit of 1000.
    previous = spark_session.conf.get("spark.sql.codegen.maxFields")
    if max_fields is not None:
        spark_session.conf.set("spark.sql.codegen.maxFields", max_fields)
    try:
        with count_jobs() as jobs:
            found, others = guess_cont_cat_col(df)
    finally:
        spark_session.conf.set("spark.sql.codegen.maxFields", previous)
    assert jobs.count == 1
    tracker = spark_session.sparkContext.statusTracker()
    stages = [s for j in tracker.getJobIdsForGroup(jobs.group) for s in tracker.getJobInfo(j).stageIds]
    assert sum(tracker.getStageInfo(s).numTasks for s in stages) == 2 + 1
    # Column k holds (k + 3) / gcd(k + 1, k + 3) values: fewer than 5 are below the share.
    few = sorted(f"c {k}.x" for k in range(width) if (k + 3) // math.gcd(k + 1, k + 3) < 5)
    assert (found, others) == (few, sorted(set(df.columns) - set(few)))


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


def test_predictions_is_registered_for_spark_frames(spark_session):
    assert ("predictions", SparkDataFrame) in registrations()
    assert implementation_for("predictions", spark_session.range(1)) is not None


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


@pytest.mark.parametrize(
    "classes, shown",
    [
        (["no", "yes"], "'no', 'yes'"),
        # Spark's workers parse number texts as doubles with pyspark 4 and refuse them with 3.5.
        (["0", "1"], "'0', '1'"),
        (
            np.array(["2020-01-01", "2021-01-01"], dtype="datetime64[D]"),
            "datetime.date(2020, 1, 1), datetime.date(2021, 1, 1)",
        ),
        ([f"c{i}" for i in range(7)], "'c0', 'c1', 'c2', 'c3', 'c4', ..."),
    ],
    ids=["texts", "number-texts", "dates", "many"],
)
def test_predictions_refuse_a_classifier_whose_classes_are_not_numbers(
    spark_session, regression_frame, classes, shown, count_jobs
):
    _, pdf, df = regression_frame
    labels = np.resize(np.asarray(classes), len(pdf))
    model = DecisionTreeClassifier(random_state=0).fit(pdf[["x1", "x2"]], labels)
    with count_jobs() as jobs, pytest.raises(TypeError) as raised:
        predictions_from_sklearn(model, df, target_label="y")
    assert jobs.count == 0
    assert str(raised.value).startswith(f"The model's classes are not numbers ({shown}), but ")


@pytest.mark.parametrize(
    "labels",
    [[False, True], [0, 1], [-1.0, 2.0], np.array([0, 1], dtype=object)],
    ids=["booleans", "integers", "floats", "objects"],
)
def test_predictions_of_a_classifier_with_number_classes_are_doubles(spark_session, regression_frame, labels):
    _, pdf, df = regression_frame
    y = np.asarray(labels, dtype=object)[(pdf["x1"] >= 10).astype(int)]
    model = DecisionTreeClassifier(random_state=0).fit(pdf[["x1", "x2"]], list(y))
    result, _ = predictions_from_sklearn(model, df.drop("y"))
    got = [r["predictions"] for r in result.orderBy("x1").collect()]
    assert got == [float(v) for v in model.predict(pdf[["x1", "x2"]])]


class FixedPredictions:
    """A regressor that predicts the value at each row's position ``x`` in the given values."""

    def __init__(self, values):
        self.values = np.asarray(values, dtype=float)

    def predict(self, frame):
        return self.values[frame["x"].to_numpy()]


def test_predictions_on_an_integral_target_drop_the_fraction(spark_session, ansi):
    df = spark_session.createDataFrame([(i, 0) for i in range(4)], "x long, y int")
    model = FixedPredictions([0.67, -0.67, 1.99, -1.5])
    result, _ = predictions_from_sklearn(model, df, feature_cols=["x"], target_label="y")
    assert [r["predictions"] for r in result.orderBy("x").collect()] == [0, 0, 1, -1]


# Beside each type's own rounding (toward zero for integers, half up to the scale for decimals),
# the values that it cannot hold: NaN, the infinities and numbers beyond its range.
PREDICTIONS_TO_CAST = [math.nan, math.inf, -math.inf, 1e30, 0.67, -1.5, 2.5, 127.9, 128.0, 999.995]
NOT_HELD = [None, None, None, None]


def instant(seconds):
    """The timestamp ``seconds`` after the epoch as pyspark gives it: Spark's microseconds
    (truncated toward zero) in the local time of the driver."""
    micros = int(seconds * 1e6)
    return datetime.datetime.fromtimestamp(micros // 10**6).replace(microsecond=micros % 10**6)


@pytest.mark.parametrize(
    "target_type, expected",
    [
        ("tinyint", [*NOT_HELD, 0, -1, 2, 127, None, None]),
        ("int", [*NOT_HELD, 0, -1, 2, 127, 128, 999]),
        ("bigint", [*NOT_HELD, 0, -1, 2, 127, 128, 999]),
        (
            "decimal(5,2)",
            [*NOT_HELD, *(Decimal(v) for v in ("0.67", "-1.50", "2.50", "127.90", "128.00")), None],
        ),
        ("timestamp", [*NOT_HELD, *(instant(v) for v in PREDICTIONS_TO_CAST[4:])]),
    ],
)
def test_predictions_that_the_target_type_cannot_hold_are_null(spark_session, ansi, target_type, expected):
    rows = [(i, 0) for i in range(len(PREDICTIONS_TO_CAST))]
    df = spark_session.createDataFrame(rows, "x long, y int").selectExpr("x", f"cast(y as {target_type}) y")
    # A label that must be quoted reaches its very column.
    label = "p `q`.r"
    result, _ = predictions_from_sklearn(
        FixedPredictions(PREDICTIONS_TO_CAST), df.repartition(3), ["x"], label, "y"
    )
    assert result.schema[label].dataType == df.schema["y"].dataType
    assert [r[label] for r in result.orderBy("x").collect()] == expected


def test_predictions_on_a_long_target_hold_the_long_range_exactly(spark_session, ansi):
    # 2**63 is no long, though Spark's test of a double against the greatest long (read as a
    # double, 2**63) lets it pass; -2**63 is one, and the doubles next to both ends tell.
    below_top = math.nextafter(2.0**63, 0.0)
    predictions = [2.0**63, below_top, -(2.0**63), math.nextafter(-(2.0**63), -math.inf)]
    df = spark_session.createDataFrame([(i, 0) for i in range(len(predictions))], "x long, y long")
    result, _ = predictions_from_sklearn(FixedPredictions(predictions), df.repartition(2), ["x"], "p", "y")
    assert [r["p"] for r in result.orderBy("x").collect()] == [None, int(below_top), -(2**63), None]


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
