import datetime as dt
import math
import sys
from bisect import bisect_right
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest
import scipy.stats
from pyspark.errors import AnalysisException
from pyspark.sql import DataFrame
from pyspark.sql import functions as F

import spark._ks as ks
from morvik.calculation_handlers import registrations
from spark.calculation_handlers import get_cdf, scale_range, spark_histogram_handler, spark_ks_2samp

NAN = float("nan")
INF = float("inf")


def frame(spark_session, values, type_name="double", name="x"):
    return spark_session.createDataFrame([(v,) for v in values], f"`{name}` {type_name}")


def present(values):
    return np.array([v for v in values if v is not None and not (isinstance(v, float) and math.isnan(v))])


def part_p_value(statistic, m, n):
    en = np.sqrt(m * n / float(m + n))
    return scipy.stats.kstwobign.sf((en + 0.12 + 0.11 / en) * statistic)


def exact_statistic(first, second):
    """The largest difference of the two empirical distribution functions, as a fraction."""
    first, second = sorted(first), sorted(second)
    return max(
        abs(Fraction(bisect_right(first, v), len(first)) - Fraction(bisect_right(second, v), len(second)))
        for v in set(first) | set(second)
    )


# scipy divides each sample's count by the sample's size and subtracts the two
# quotients, all three at most 1: its rounding stays within one unit in the last
# place of 1, and the digits it gets there may change from one version to the next.
SCIPY_ROUNDING = math.ulp(1.0)


def assert_ks_statistic(statistic, first, second):
    """The statistic is the exact one correctly rounded, and scipy's up to its rounding.

    Any ordered values: scipy gets their ranks (not every scipy takes text)."""
    assert statistic == float(exact_statistic(first, second))
    rank = {value: i for i, value in enumerate(sorted(set(first) | set(second)))}
    reference = scipy.stats.ks_2samp([rank[v] for v in first], [rank[v] for v in second], method="asymp")
    assert abs(statistic - reference.statistic) <= SCIPY_ROUNDING


@pytest.fixture
def many_buckets(monkeypatch):
    """Bucket bounds drawn from every value rather than a sample of them, so that
    even a few values are cut into many buckets, cumulated each by itself."""
    monkeypatch.setattr(ks, "_BOUND_SAMPLE_SHARE", 1.0)


KS_CASES = {
    "identical": ([1.0, 2.0, 3.0, 3.0], [1.0, 2.0, 3.0, 3.0]),
    "disjoint": ([1.0, 1.0, 1.0], [2.0, 2.0, 2.0]),
    "disjoint-reversed": ([5.0, 6.0], [1.0, 2.0, 3.0]),
    "interleaved": ([1.0, 3.0, 5.0, 7.0], [2.0, 4.0, 6.0]),
    "ties": ([1.0, 2.0], [1.0, 1.0, 1.0, 2.0]),
    "ties-across-samples": ([0.0, 0.0, 1.0, 1.0, 1.0, 2.0], [0.0, 1.0, 2.0, 2.0, 2.0, 3.0, 3.0]),
    "nulls-and-nan": ([None, 1.0, NAN, 4.0, 2.0], [3.0, None, NAN, 0.5]),
    "negative-zero": ([-0.0, 1.0], [0.0, 0.0, 2.0]),
    "infinities": ([-INF, 0.0, INF], [0.0, 1.0, INF, INF]),
    # 1 - 1/3 in doubles rounds up from the nearest double to 2/3.
    "thirds": ([0.0, 2.0, 2.0], [2.0, 3.0, 3.0]),
    # 2/3 - 1 in doubles is 1/3 and one unit in the last place.
    "one-third-against-all-zeros": ([0.0, 0.0, 1.0], [0.0] * 5),
}


@pytest.mark.parametrize("first, second", KS_CASES.values(), ids=KS_CASES.keys())
def test_ks_matches_scipy(spark_session, many_buckets, first, second):
    statistic, p_value = spark_ks_2samp(frame(spark_session, first), frame(spark_session, second))

    a, b = present(first), present(second)
    assert_ks_statistic(statistic, a.tolist(), b.tolist())
    assert p_value == part_p_value(statistic, len(a), len(b))


def test_ks_in_python_integers_gives_the_same_statistic(spark_session, many_buckets, monkeypatch):
    # As for samples whose sizes multiply past 2**63, which no test can hold.
    monkeypatch.setattr(ks, "_INT64_PRODUCTS", 0)
    rng = np.random.default_rng(9)
    a = np.where(rng.random(300) < 0.5, 0.0, np.round(rng.normal(size=300), 1))
    b = np.round(rng.normal(0.2, 1.0, 200), 1)

    statistic, _ = spark_ks_2samp(
        frame(spark_session, a.tolist()).repartition(3), frame(spark_session, b.tolist())
    )

    assert_ks_statistic(statistic, a.tolist(), b.tolist())


def test_ks_of_the_worked_example(spark_session):
    statistic, p_value = spark_ks_2samp(
        frame(spark_session, [1, 2], "int"), frame(spark_session, [1, 1, 1, 2], "int")
    )

    assert statistic == 0.25
    assert p_value == pytest.approx(
        scipy.stats.kstwobign.sf((math.sqrt(8 / 6) + 0.12 + 0.11 / math.sqrt(8 / 6)) / 4)
    )
    assert p_value == pytest.approx(0.9998, abs=1e-4)


@pytest.mark.parametrize("partitions", [1, 3, 7])
def test_ks_of_larger_samples_in_any_partitioning(spark_session, partitions):
    # Rounded normal values: many ties, and enough values for several buckets.
    rng = np.random.default_rng(7)
    a = np.round(rng.normal(0.0, 1.0, 3000), 2)
    b = np.round(rng.normal(0.1, 1.2, 2000), 2)
    df1 = frame(spark_session, a.tolist()).repartition(partitions)
    df2 = frame(spark_session, b.tolist()).repartition(partitions, "x")

    statistic, p_value = spark_ks_2samp(df1, df2)

    assert_ks_statistic(statistic, a.tolist(), b.tolist())
    assert p_value == part_p_value(statistic, 3000, 2000)


def test_ks_with_one_value_in_most_rows(spark_session):
    # Zero-inflated samples: the rows of 0.0, more than a bucket's share, are counted
    # apart from the others; the statistic stays the same.
    rng = np.random.default_rng(5)
    a = np.where(rng.random(4000) < 0.6, 0.0, rng.random(4000))
    b = np.where(rng.random(3000) < 0.5, 0.0, rng.random(3000) * 1.1)

    statistic, _ = spark_ks_2samp(frame(spark_session, a.tolist()), frame(spark_session, b.tolist()))

    assert_ks_statistic(statistic, a.tolist(), b.tolist())


@pytest.mark.parametrize(
    "type_name, first, second",
    [
        ("int", [3, 1, 2, 2], [2, 5, 5]),
        ("bigint", [2**62, 1, -(2**62)], [2**62, 2**62 - 1]),
        ("decimal(10,3)", [Decimal("1.250"), Decimal("0.001"), Decimal("1.250")], [Decimal("1.251")]),
        ("string", ["b", "a", "c"], ["a", "a", "d"]),
    ],
)
def test_ks_of_other_value_types(spark_session, many_buckets, type_name, first, second):
    statistic, _ = spark_ks_2samp(
        frame(spark_session, first, type_name), frame(spark_session, second, type_name)
    )

    assert_ks_statistic(statistic, first, second)


def test_ks_of_an_integer_against_a_double_sample(spark_session, ansi):
    statistic, _ = spark_ks_2samp(
        frame(spark_session, [1, 2, 3], "int"), frame(spark_session, [1.5, 2.0, 2.5, 9.0])
    )

    assert_ks_statistic(statistic, [1, 2, 3], [1.5, 2.0, 2.5, 9.0])


@pytest.fixture(params=["UTC", "America/New_York"])
def time_zone(spark_session, request):
    """The session's time zone, one without and one with clock changes."""
    previous = spark_session.conf.get("spark.sql.session.timeZone")
    spark_session.conf.set("spark.sql.session.timeZone", request.param)
    yield request.param
    spark_session.conf.set("spark.sql.session.timeZone", previous)


UTC = dt.UTC
TIME_CASES = {
    # The far-future placeholder and the first day are beyond what pandas holds in nanoseconds.
    "timestamp": (
        "timestamp",
        [
            dt.datetime(2020, 1, 1, tzinfo=UTC),
            dt.datetime(9999, 12, 31, 23, 59, 59, 999999, tzinfo=UTC),
            None,
        ],
        [
            # pyspark itself cannot hand back a timestamp of the very first day.
            dt.datetime(1, 1, 2, tzinfo=UTC),
            dt.datetime(2020, 1, 1, tzinfo=UTC),
            dt.datetime(2020, 1, 1, 0, 0, 0, 1, tzinfo=UTC),
            dt.datetime(9999, 12, 31, 23, 59, 59, 999999, tzinfo=UTC),
        ],
    ),
    # Without a time zone, 02:30 on the day New York's clocks skip it stays before 03:30.
    "timestamp_ntz": (
        "timestamp_ntz",
        [dt.datetime(2021, 3, 14, 2, 30), dt.datetime(9999, 12, 31), dt.datetime(9999, 12, 31)],
        [
            dt.datetime(2021, 3, 14, 3, 30),
            dt.datetime(1, 1, 1),
            dt.datetime(1969, 12, 31, 23, 59, 59, 999999),
        ],
    ),
    "date": (
        "date",
        [dt.date(1, 1, 1), dt.date(9999, 12, 31), dt.date(2020, 2, 29)],
        [dt.date(9999, 12, 31), dt.date(1970, 1, 1), None, dt.date(1969, 12, 31)],
    ),
}


@pytest.mark.parametrize("type_name, first, second", TIME_CASES.values(), ids=TIME_CASES.keys())
def test_dates_and_timestamps_of_any_year(spark_session, ansi, time_zone, type_name, first, second):
    df1, df2 = frame(spark_session, first, type_name), frame(spark_session, second, type_name)
    # As Spark hands the values back, so each side meets the other in the same form.
    a = [v for (v,) in df1.collect() if v is not None]
    b = [v for (v,) in df2.collect() if v is not None]

    statistic, p_value = spark_ks_2samp(df1, df2)
    cdf = get_cdf(df1.union(df2), "f")

    assert_ks_statistic(statistic, a, b)
    assert p_value == part_p_value(statistic, len(a), len(b))
    assert cdf.schema["x"].dataType == df1.schema["x"].dataType
    pooled = sorted(a + b)
    assert sorted(cdf.collect()) == [(v, bisect_right(pooled, v) / len(pooled)) for v in sorted(set(pooled))]


@pytest.mark.parametrize(
    "first, second",
    [([None, NAN], [1.0, 2.0]), ([1.0, 2.0], []), ([], [NAN])],
    ids=["first", "second", "both"],
)
def test_ks_without_values(spark_session, first, second):
    df1, df2 = frame(spark_session, first), frame(spark_session, second)
    if present(first).size or present(second).size:
        assert spark_ks_2samp(df1, df2) == (None, 1.0)
    else:
        with pytest.raises(ZeroDivisionError):
            spark_ks_2samp(df1, df2)


def test_ks_reads_the_first_column_only(spark_session):
    df1 = spark_session.createDataFrame([(1.0, 9.0), (2.0, 9.0)], "`v.a l` double, other double")
    df2 = spark_session.createDataFrame(
        [(1.0, "z"), (1.0, "z"), (1.0, "z"), (2.0, "z")], "`v.a l` double, other string"
    )

    assert spark_ks_2samp(df1, df2)[0] == 0.25

    with pytest.raises(AnalysisException):
        spark_ks_2samp(df1, df2.select("other", "`v.a l`"))


def test_ks_runs_two_jobs(spark_session, count_jobs):
    rng = np.random.default_rng(3)
    df1, df2 = (
        frame(spark_session, rng.normal(size=500).tolist()),
        frame(spark_session, rng.normal(size=400).tolist()),
    )

    with count_jobs() as jobs:
        spark_ks_2samp(df1, df2)

    assert jobs.count == 2


def test_ks_is_registered_once_after_the_predictions(spark_session):
    names = [name for name, data_type in registrations() if name in ("predictions", "ks_2samp")]

    assert names == ["predictions", "ks_2samp"]
    assert ("ks_2samp", DataFrame) in registrations()


def test_cdf_has_one_row_per_distinct_value(spark_session, many_buckets):
    values = [3.0, 1.0, None, 2.0, 3.0, NAN, 1.0, 3.0]
    df = spark_session.createDataFrame([(v, "ignored") for v in values], "`va.lue` double, other string")

    cdf = get_cdf(df, "fraction")

    assert cdf.columns == ["va.lue", "fraction"]
    assert cdf.schema["va.lue"].dataType == df.schema["va.lue"].dataType
    assert sorted(cdf.collect()) == [(1.0, 2 / 6), (2.0, 3 / 6), (3.0, 1.0)]


@pytest.mark.parametrize(
    "values, bucketed, expected",
    [
        # Most rows are a zero of either sign, so the zeros are counted apart too.
        ([-0.0, 0.0, 1.0, -0.0, -0.0], True, [(0.0, 4 / 5), (1.0, 1.0)]),
        # Few rows at zero, each bound of the default buckets.
        ([-0.0, 1.0, 2.0], False, [(0.0, 1 / 3), (1.0, 2 / 3), (2.0, 1.0)]),
    ],
    ids=["many-zeros-in-many-buckets", "one-negative-zero"],
)
def test_cdf_of_both_zeros_is_positive_zero(spark_session, monkeypatch, values, bucketed, expected):
    if bucketed:
        monkeypatch.setattr(ks, "_BOUND_SAMPLE_SHARE", 1.0)
    df = frame(spark_session, values)

    rows = sorted(get_cdf(df, "f").collect())

    assert [tuple(row) for row in rows] == expected
    assert math.copysign(1.0, rows[0][0]) == 1.0


@pytest.mark.parametrize(
    "col_name, case_sensitive, refused",
    [("x", False, True), ("X", False, True), ("x", True, True), ("X", True, False), ("x ", False, False)],
)
def test_cdf_refuses_the_value_column_name_for_the_fractions(
    spark_session, col_name, case_sensitive, refused, count_jobs
):
    df = frame(spark_session, [2.0, 1.0, 2.0])
    previous = spark_session.conf.get("spark.sql.caseSensitive")
    spark_session.conf.set("spark.sql.caseSensitive", str(case_sensitive).lower())
    try:
        if refused:
            with count_jobs() as jobs, pytest.raises(ValueError) as raised:
                get_cdf(df, col_name)
            assert jobs.count == 0
            assert str(raised.value) == (
                f"col_name {col_name!r} is the name of the value column of df: the fractions need a "
                "column name of their own"
            )
        else:
            cdf = get_cdf(df, col_name)
            assert cdf.columns == ["x", col_name]
            assert sorted(cdf.collect()) == [(1.0, 1 / 3), (2.0, 1.0)]
    finally:
        spark_session.conf.set("spark.sql.caseSensitive", previous)


@pytest.mark.parametrize("partitions", [1, 3, 5])
@pytest.mark.parametrize(
    "type_name, values",
    [
        ("double", [3.5, -1.0, 2.0, None, 3.5, NAN, -0.0, 10.0, 7.25, 0.5, 2.0, -INF, 1e300, 6.0, 4.0]),
        ("string", ["b", "a", "é", "B", "a", None, "z", "ä", "€", "aa", "", "b"]),
        ("date", [dt.date(2020, 1, d) for d in (5, 3, 9, 1, 3, 7, 2, 8, 4, 6)] + [dt.date(1, 1, 1)]),
    ],
    ids=["doubles", "texts", "dates"],
)
def test_cdf_rows_come_in_order_of_value_however_the_sample_is_partitioned(
    spark_session, many_buckets, ansi, shuffle_partitions, partitions, type_name, values
):
    df = frame(spark_session, values, type_name).repartition(partitions)
    kept = [v for v in values if v is not None and not (isinstance(v, float) and math.isnan(v))]

    rows = [tuple(row) for row in get_cdf(df, "f").collect()]

    distinct = sorted(set(kept))
    assert rows == [(v, bisect_right(sorted(kept), v) / len(kept)) for v in distinct]


def test_cdf_keeps_the_value_type(spark_session):
    df = frame(spark_session, [Decimal("2.50"), Decimal("1.25"), Decimal("2.50")], "decimal(5,2)")

    cdf = get_cdf(df, "f")

    assert cdf.schema["x"].dataType == df.schema["x"].dataType
    assert sorted(cdf.collect()) == [(Decimal("1.25"), 1 / 3), (Decimal("2.50"), 1.0)]


def test_scale_range_spreads_positions_over_the_range_in_place():
    positions = np.arange(0, 5) / 4 * 100

    result = scale_range(positions, 2.0, 10.0)

    assert result == [2.0, 4.0, 6.0, 8.0, 10.0]
    assert list(positions) == result


def histogram_frames(spark_session, expected, new, type_name="double"):
    return frame(spark_session, expected, type_name), frame(spark_session, new, type_name)


def equal_width_edges(values, bins):
    """The breakpoints of "bins": evenly spaced from the smallest value to the largest."""
    finite = [v for v in values if math.isfinite(v)]
    edges = scale_range(np.arange(0, bins + 1) / bins * 100, min(finite), max(finite))
    edges[-1] = max(finite)
    return edges


def numpy_fractions(values, bins):
    counts, edges = np.histogram(values, bins=bins)
    return list(counts / counts.sum()) if counts.sum() else []


RNG = np.random.default_rng(11)
EXPECTED_VALUES = RNG.normal(0, 1, 400).tolist()
NEW_VALUES = RNG.normal(0.3, 1.5, 300).tolist()


def test_bins_match_numpy_over_the_union(spark_session):
    expected, new = histogram_frames(spark_session, EXPECTED_VALUES, NEW_VALUES)
    edges = equal_width_edges(EXPECTED_VALUES + NEW_VALUES, 12)

    result = spark_histogram_handler(expected, new, number_of_bins=12)

    assert result[0] == pytest.approx(numpy_fractions(EXPECTED_VALUES, edges))
    assert result[1] == pytest.approx(numpy_fractions(NEW_VALUES, edges))


@pytest.mark.parametrize(
    "expected_values, new_values, bins",
    [
        ([0, 1, 1, 0, 1], [1, 1, 0], 10),
        ([0, 2, 4, 6, 8, 10], [10, 10, 5], 10),
    ],
    ids=["zeros-and-ones", "maximum-in-both"],
)
def test_bins_count_the_maximum(spark_session, ansi, expected_values, new_values, bins):
    expected, new = histogram_frames(spark_session, expected_values, new_values, "int")
    union = expected_values + new_values
    # No value lies on an inner edge where the evenly spaced breakpoints and numpy's
    # own equal-width edges round apart, so numpy's equal-width counts are the same.
    edges = np.histogram_bin_edges(union, bins=bins, range=(min(union), max(union)))

    result = spark_histogram_handler(expected, new, number_of_bins=bins)

    assert result == (numpy_fractions(expected_values, edges), numpy_fractions(new_values, edges))


def test_bins_of_one_value_hold_every_row_in_one_bin(spark_session):
    expected, new = histogram_frames(spark_session, [4.0, 4.0, None], [4.0])

    expected_fractions, new_fractions = spark_histogram_handler(expected, new, number_of_bins=5)

    assert expected_fractions == new_fractions == [0.0, 0.0, 0.0, 0.0, 1.0]


def test_bins_ignore_what_is_not_a_finite_number(spark_session):
    expected, new = histogram_frames(spark_session, [0.0, NAN, 1.0, INF, None, 2.0], [-INF, 2.0, 4.0])
    edges = equal_width_edges([0.0, 1.0, 2.0, 2.0, 4.0], 4)

    result = spark_histogram_handler(expected, new, number_of_bins=4)

    assert result == (numpy_fractions([0.0, 1.0, 2.0], edges), numpy_fractions([2.0, 4.0], edges))


def test_bins_of_decimals(spark_session, ansi):
    values = [Decimal("0.50"), Decimal("1.25"), Decimal("2.00"), Decimal("2.00")]
    expected, new = histogram_frames(spark_session, values, values[:2], "decimal(6,2)")
    edges = equal_width_edges([float(v) for v in values + values[:2]], 3)

    result = spark_histogram_handler(expected, new, number_of_bins=3)

    assert result == (numpy_fractions([float(v) for v in values], edges), numpy_fractions([0.5, 1.25], edges))


MORE_VALUES = np.random.default_rng(13).normal(0, 1, 2000).tolist()


@pytest.mark.parametrize(
    "number_of_bins, expected_values, new_values, num_bins",
    [
        (None, EXPECTED_VALUES, NEW_VALUES, 10),  # 700 rows give 10 bins
        (7, EXPECTED_VALUES, NEW_VALUES, 7),
        (None, MORE_VALUES[:1200], MORE_VALUES[1200:], 12),  # 2,000 rows give 12
    ],
    ids=["row-count", "given", "row-count-above-ten"],
)
def test_quantiles_are_the_bin_edges(spark_session, number_of_bins, expected_values, new_values, num_bins):
    expected, new = histogram_frames(spark_session, expected_values, new_values)
    levels = [i / num_bins for i in range(num_bins + 1)]
    (edges,) = expected.union(new).select(F.percentile_approx("x", levels)).first()

    result = spark_histogram_handler(expected, new, number_of_bins=number_of_bins, bucket_type="quantiles")

    assert len(result[0]) == len(result[1]) == num_bins
    assert result[0] == pytest.approx(numpy_fractions(expected_values, edges))
    assert result[1] == pytest.approx(numpy_fractions(new_values, edges))


@pytest.mark.parametrize("breakpoints", [[0, 1, 5, 10], [0, 2, 9, 10], [-1, 10]])
def test_breakpoints_are_the_bin_edges(spark_session, count_jobs, breakpoints):
    expected_values, new_values = [0, 1, 2, 5, 9, 10, 11, -3], [10, 10, 3]
    expected, new = histogram_frames(spark_session, expected_values, new_values, "int")

    with count_jobs() as jobs:
        result = spark_histogram_handler(
            expected, new, number_of_bins=99, bucket_type="x", breakpoints=breakpoints
        )

    assert result == (numpy_fractions(expected_values, breakpoints), numpy_fractions(new_values, breakpoints))
    assert jobs.count == 1


OPEN_ENDED = {
    # numpy's own example of bins of variable width that reach infinity.
    "open-top": ([0, 1, 3, 6, INF], [float(v) for v in range(10)], [9.0, 6.0, 0.5]),
    "open-both-ends": ([-INF, 0, 10, INF], [-INF, -5.0, 0.0, 10.0, INF, 3.0, NAN, None], [INF, 1e308, -2.0]),
    "one-bin-for-every-number": ([-INF, INF], [-INF, 5.0, INF, NAN], [0.0, None]),
    "open-bottom": ([-INF, 0.0], [-INF, -1.0, 0.0, 1.0, INF], [-1e300, 0.5]),
    "open-ends-and-many-inner-edges": (
        [-INF] + np.linspace(-1.0, 1.0, 40).tolist() + [INF],
        [-INF, -5.0, -1.0, -0.5, 0.0, 0.5, 1.0, 5.0, INF, NAN],
        [0.25, INF, -INF],
    ),
    "decimal-and-numpy-infinities": (
        [Decimal("-Infinity"), 0, np.float32("inf")],
        [-INF, -1.0, 1.0, INF],
        [0.0],
    ),
}


@pytest.mark.parametrize(
    "breakpoints, expected_values, new_values", OPEN_ENDED.values(), ids=OPEN_ENDED.keys()
)
def test_open_ended_breakpoints_count_as_numpy_does(
    spark_session, ansi, count_jobs, breakpoints, expected_values, new_values
):
    expected = frame(spark_session, expected_values).repartition(3)
    new = frame(spark_session, new_values).repartition(2)
    edges = [float(edge) for edge in breakpoints]

    with count_jobs() as jobs:
        result = spark_histogram_handler(expected, new, breakpoints=breakpoints)

    # A value equal to an infinite last edge falls in the last bin, as in numpy.
    assert result == (
        numpy_fractions(present(expected_values), edges),
        numpy_fractions(present(new_values), edges),
    )
    assert jobs.count == 1


@pytest.mark.parametrize(
    "arguments, shown",
    [
        ({"breakpoints": [0, 1, 1, 2]}, "[0, 1, 1, 2]"),
        ({"breakpoints": [2, 1]}, "[2, 1]"),
        ({"breakpoints": [0, NAN, 2]}, "nan"),
        # Infinities only where the edges still increase: minus first, plus last.
        ({"breakpoints": [0, -INF]}, "[0, -inf]"),
        ({"breakpoints": [-INF, -INF, 0]}, "[-inf, -inf, 0]"),
        ({"breakpoints": [0, INF, INF]}, "[0, inf, inf]"),
        # A finite number beyond every double is no infinity.
        ({"breakpoints": [0, Decimal("1E+400")]}, "Decimal('1E+400')"),
        ({"breakpoints": [0, 10**400]}, "[0, 1000"),
        # Booleans are no edges.
        ({"breakpoints": [False, True]}, "False"),
        ({"breakpoints": [1]}, "[1]"),
        ({"breakpoints": []}, "[]"),
        # Decimal(1) and 1 are one number (the last edge, one double with them, is not).
        ({"breakpoints": [Decimal(1), 1, Decimal("1.000000000000000001")]}, "[Decimal('1'), 1, "),
        ({"number_of_bins": 0}, "0"),
        ({"number_of_bins": -3, "bucket_type": "quantiles"}, "-3"),
        ({"number_of_bins": 2.5}, "2.5"),
        ({"number_of_bins": NAN, "bucket_type": "percent"}, "nan"),
        ({"number_of_bins": True}, "True"),
    ],
)
def test_bins_that_cannot_be_are_refused_before_any_spark_work(spark_session, count_jobs, arguments, shown):
    expected, new = histogram_frames(spark_session, [0.0, 1.0, 2.0], [1.0])
    (parameter,) = [name for name in arguments if name != "bucket_type"]

    with count_jobs() as jobs, pytest.raises(ValueError) as raised:
        spark_histogram_handler(expected, new, **arguments)

    assert parameter in str(raised.value) and shown in str(raised.value)
    assert jobs.count == 0


@pytest.mark.parametrize("inner_edges", [3, 40, 7_998], ids=["few", "more-than-a-tree-holds", "thousands"])
def test_many_breakpoints_count_as_numpy_does(spark_session, ansi, count_jobs, inner_edges):
    edges = np.linspace(-1.0, 1.0, inner_edges + 2).tolist()
    # Every edge, -0.0 where 0.0 may be an edge, just below and above the bounds, and
    # what is not a number: each in the first frame, and a few in the second.
    on_edges = edges + [-0.0, 0.0, math.nextafter(-1.0, -INF), math.nextafter(1.0, INF), 5.0, -INF, INF]
    expected_values = on_edges + [v + 1e-9 for v in edges] + [NAN, None]
    new_values = [0.5, 0.5, -1.0, 1.0, NAN]
    expected, new = histogram_frames(spark_session, expected_values, new_values)

    with count_jobs() as jobs:
        result = spark_histogram_handler(expected, new, breakpoints=edges)

    assert result == (
        numpy_fractions(present(expected_values), edges),
        numpy_fractions(present(new_values), edges),
    )
    assert jobs.count == 1


def exact_value(number):
    """A number's exact value: a fraction, or an infinity."""
    if isinstance(number, (float, np.floating, Decimal)) and math.isinf(number):
        return float(number)
    if isinstance(number, (bool, np.integer)):
        return Fraction(int(number))
    if isinstance(number, np.floating):
        return Fraction(*number.as_integer_ratio())
    return Fraction(number)


def exact_fractions(values, edges):
    """The fractions that numpy.histogram defines for the values and the edges, worked out on
    their exact values; nulls and NaN are not counted."""
    edges = [exact_value(edge) for edge in edges]
    counts = [0] * (len(edges) - 1)
    for value in values:
        if value is None or value != value:  # null or NaN
            continue
        exact = exact_value(value)
        if edges[0] <= exact <= edges[-1]:
            counts[min(bisect_right(edges, exact) - 1, len(counts) - 1)] += 1
    total = sum(counts)
    return [c / total for c in counts] if total else []


def typed_frames(spark_session, expected, new):
    """The expected and the new frame, each of a (type, values) pair, in a few partitions."""
    return tuple(
        frame(spark_session, values, type_name).repartition(3) for type_name, values in (expected, new)
    )


BIG = 2**53  # the least integer past which not every integer is a double
LEAST_LONG, GREATEST_LONG = -(2**63), 2**63 - 1
# Just below the halfway point between the greatest double and 2**1024: its nearest double
# is the greatest double, below it.
PAST_THE_GREATEST_DOUBLE = 2**1024 - 2**970 - 1
D = Decimal

EXACT_BREAKPOINTS = {
    "longs-beyond-doubles": (("bigint", [BIG, BIG, BIG + 2]), ("bigint", [BIG + 1]), [0, BIG + 1, 2**60]),
    # Three edges that are one double.
    "decimals-beyond-doubles": (
        ("decimal(38,0)", [D(10**20 + i) for i in range(4)]),
        ("decimal(38,0)", [D(10**20 + 2)]),
        [10**20, D(10**20 + 1), 10**20 + 3],
    ),
    # 0.2, 0.5 and 0.8 are all reached from 1 on: the two bins between them hold no whole number.
    "edges-that-meet-in-one-long": (("bigint", [0, 1, 1, 2, 3]), ("int", [1, 2]), [0.2, 0.5, 0.8, 2]),
    "decimal-edges-finer-than-the-scale": (
        ("decimal(6,2)", [D("0.00"), D("0.01"), D("1.99"), D("2.00")]),
        ("decimal(6,2)", [D("2.00"), D("0.00")]),
        [D("0.001"), D("0.005"), D("1.999"), D("2.0001")],
    ),
    # The double nearest 0.3 is below it; 0.1 + 0.2 is above it.
    "decimal-edge-between-doubles": (("double", [0.1 + 0.2, 0.3]), ("float", [0.3, 0.25]), [0, D("0.3"), 1]),
    "edge-past-the-greatest-double": (
        ("double", [sys.float_info.max, INF]),
        ("double", [1.0]),
        [0, PAST_THE_GREATEST_DOUBLE, INF],
    ),
    "edges-beyond-the-range-of-longs": (
        ("bigint", [LEAST_LONG, -1, 0, GREATEST_LONG]),
        ("bigint", [GREATEST_LONG]),
        [-(2**70), 0, 2**70],
    ),
    "inner-edge-that-no-long-reaches": (
        ("bigint", [LEAST_LONG, GREATEST_LONG]),
        ("bigint", [0]),
        [-INF, 2**64, INF],
    ),
    "last-edge-below-every-long": (("bigint", [LEAST_LONG]), ("bigint", [0]), [-(2**70), -(2**65)]),
    "inner-edge-that-no-decimal-reaches": (
        ("decimal(5,2)", [D("-999.99"), D("999.99")]),
        ("decimal(5,2)", [D("0.00")]),
        [-(10**6), D("999.995"), 10**6],
    ),
    "infinite-ends-of-longs": (("bigint", [LEAST_LONG, -1, 0, GREATEST_LONG]), ("int", [5]), [-INF, 0, INF]),
    "infinite-ends-of-decimals": (
        ("decimal(5,2)", [D("-999.99"), D("0.00"), D("999.99")]),
        ("decimal(5,2)", [D("-0.01")]),
        [D("-Infinity"), 0, np.float32("inf")],
    ),
    "infinite-ends-of-booleans": (("boolean", [False, True, True]), ("boolean", [True]), [-INF, 0.5, INF]),
    "infinite-ends-of-floats": (("float", [-INF, -1.5, 0.25, INF, NAN]), ("float", [1.0]), [-INF, 0.25, INF]),
    # Frames of two types, each compared in its own.
    "long-against-double": (("bigint", [BIG + 1]), ("double", [float(BIG)]), [0, BIG + 1, 2**54]),
    "decimal-against-long": (
        ("decimal(38,2)", [D(BIG) + D("0.5")]),
        ("bigint", [BIG, BIG + 1]),
        [0, D(BIG) + D("0.75"), BIG + 1],
    ),
    "numpy-edges": (
        ("bigint", [BIG, BIG + 1]),
        ("bigint", [BIG + 1]),
        [np.float64(0), np.int64(BIG + 1), np.uint64(2**63)],
    ),
    # More inner edges than a tree of comparisons holds.
    "many-edges-over-longs": (
        ("bigint", [BIG + i for i in range(0, 100, 3)]),
        ("bigint", [BIG + 1]),
        [BIG + i for i in range(0, 101, 2)],
    ),
    "many-edges-over-decimals": (
        ("decimal(38,0)", [D(10**20 + i) for i in range(0, 100, 3)]),
        ("decimal(38,0)", [D(10**20 + 1)]),
        [10**20 + i for i in range(0, 101, 2)],
    ),
    "many-decimal-edges-of-doubles": (
        ("double", [i / 10 for i in range(50)]),
        ("double", [0.3]),
        [D(i) / 10 for i in range(51)],
    ),
}


def in_int64(numbers):
    return all(isinstance(n, (int, np.integer)) and LEAST_LONG <= n <= GREATEST_LONG for n in numbers)


@pytest.mark.parametrize(
    "expected, new, breakpoints", EXACT_BREAKPOINTS.values(), ids=EXACT_BREAKPOINTS.keys()
)
def test_breakpoints_are_compared_with_each_value_exactly(
    spark_session, ansi, count_jobs, expected, new, breakpoints
):
    expected_frame, new_frame = typed_frames(spark_session, expected, new)

    with count_jobs() as jobs:
        result = spark_histogram_handler(expected_frame, new_frame, breakpoints=breakpoints)

    # A float column holds the float nearest each value.
    stored = [
        [np.float32(v) for v in values] if kind == "float" else values for kind, values in (expected, new)
    ]
    assert result == tuple(exact_fractions(values, breakpoints) for values in stored)
    # None where no value of either frame's type can lie between the edges.
    assert jobs.count <= 1
    for _, values in (expected, new):
        # numpy counts whole numbers against whole edges exactly.
        if in_int64(values) and in_int64(breakpoints) and values:
            edges = np.array([int(edge) for edge in breakpoints], dtype=np.int64)
            assert exact_fractions(values, breakpoints) == numpy_fractions(
                np.array(values, dtype=np.int64), edges
            )


@pytest.mark.parametrize(
    "bucket_type, number_of_bins, expected, new, fractions",
    [
        # The inner edge BIG + 4 is the double of BIG + 3, which lies below it.
        ("bins", 2, ("bigint", [BIG, BIG + 3, BIG + 8]), ("bigint", [BIG + 3]), ([2 / 3, 1 / 3], [1.0, 0.0])),
        # The least value, BIG + 3, is no double, but the first edge: BIG + 3, BIG + 8, BIG + 11.
        (
            "bins",
            2,
            ("bigint", [BIG + 3, BIG + 5, BIG + 11]),
            ("bigint", [BIG + 11]),
            ([2 / 3, 1 / 3], [0.0, 1.0]),
        ),
        # One value beyond doubles: all of it in the last bin, as of any one value.
        (
            "bins",
            3,
            ("bigint", [BIG + 1, BIG + 1]),
            ("bigint", [BIG + 1]),
            ([0.0, 0.0, 1.0], [0.0, 0.0, 1.0]),
        ),
        # Doubles are 16384 apart there: the inner edge is 10**20 + 16384.
        (
            "bins",
            2,
            ("decimal(38,0)", [D(10**20), D(10**20 + 16383), D(10**20 + 32768)]),
            ("decimal(38,0)", [D(10**20 + 16384)]),
            ([2 / 3, 1 / 3], [0.0, 1.0]),
        ),
        # Exact edges 0.1, 0.2, ...: the double of 0.1 lies above the decimal 0.10 it stands for.
        (
            "bins",
            10,
            ("decimal(6,2)", [D(k).scaleb(-2) for k in range(0, 101, 2)]),
            ("decimal(6,2)", [D(k).scaleb(-2) for k in range(1, 101, 2)]),
            ([5 / 51] * 9 + [6 / 51], [0.1] * 10),
        ),
        # The median 0.10 is the decimal of the column, not its double.
        (
            "quantiles",
            2,
            ("decimal(6,2)", [D("0.00"), D("0.10"), D("0.10"), D("0.20")]),
            ("decimal(6,2)", [D("0.10"), D("0.30")]),
            ([0.25, 0.75], [0.0, 1.0]),
        ),
        (
            "bins",
            2,
            ("bigint", [BIG + 3]),
            ("double", [float(BIG), float(BIG + 8)]),
            ([1.0, 0.0], [0.5, 0.5]),
        ),
        (
            "bins",
            2,
            ("decimal(38,2)", [D(BIG) + D("3.5")]),
            ("bigint", [BIG, BIG + 8]),
            ([1.0, 0.0], [0.5, 0.5]),
        ),
        # The median of the doubles is BIG + 4, the double of BIG + 3 and of BIG + 5; the ends
        # are the least and the greatest value.
        (
            "quantiles",
            2,
            ("bigint", [BIG + 1, BIG + 3, BIG + 5]),
            ("bigint", [BIG + 7, BIG + 9]),
            ([2 / 3, 1 / 3], [0.0, 1.0]),
        ),
        (
            "quantiles",
            2,
            ("bigint", [BIG + 1, BIG + 3, BIG + 5]),
            ("double", [float(BIG + 8), float(BIG + 8)]),
            ([2 / 3, 1 / 3], [0.0, 1.0]),
        ),
    ],
    ids=[
        "value-below-an-edge-it-rounds-to",
        "least-value-no-double",
        "one-value",
        "decimals",
        "decimals-on-exact-edges",
        "decimal-quantiles",
        "long-against-double",
        "decimal-against-long",
        "quantiles",
        "quantiles-long-against-double",
    ],
)
def test_edges_from_the_data_are_compared_with_each_value_exactly(
    spark_session, ansi, count_jobs, bucket_type, number_of_bins, expected, new, fractions
):
    expected_frame, new_frame = typed_frames(spark_session, expected, new)

    with count_jobs() as jobs:
        result = spark_histogram_handler(
            expected_frame, new_frame, number_of_bins=number_of_bins, bucket_type=bucket_type
        )

    assert result == fractions
    assert jobs.count == 2


@pytest.mark.parametrize("number_of_bins, bins", [(4, 4), (None, 10), (1, 1)])
def test_bins_over_a_range_wider_than_a_double_are_refused(
    spark_session, ansi, count_jobs, number_of_bins, bins
):
    expected, new = typed_frames(spark_session, ("double", [-1.7e308, 0.0]), ("double", [1.7e308]))

    with count_jobs() as jobs, pytest.raises(ValueError) as raised:
        spark_histogram_handler(expected, new, number_of_bins=number_of_bins)

    assert str(raised.value) == (
        f"Too many bins for the data range of column 'x': cannot create {bins} finite-sized bins"
        " between -1.7e+308 and 1.7e+308"
    )
    # Refused once the bounds are known, before the histograms.
    assert jobs.count == 1
    # numpy refuses the same data: numpy 2 in these words, but for one bin, where (as numpy 1
    # for any number of bins) it fails in its counting.
    if np.lib.NumpyVersion(np.__version__) >= "2.0.0" and bins > 1:
        refused = pytest.raises(
            ValueError, match=f"^Too many bins for data range. Cannot create {bins} finite"
        )
    else:
        refused = pytest.raises(IndexError)
    with refused, np.errstate(all="ignore"):
        np.histogram([-1.7e308, 0.0, 1.7e308], bins=bins)


def test_other_bucket_types_count_over_zero_to_a_hundred(spark_session):
    expected, new = histogram_frames(spark_session, [5.0, 50.0, 100.0, 150.0], [-1.0, 99.0])

    result = spark_histogram_handler(expected, new, number_of_bins=4, bucket_type="percent")

    assert result == ([1 / 3, 0.0, 1 / 3, 1 / 3], [0.0, 0.0, 0.0, 1.0])


@pytest.mark.parametrize("rows, bins", [(723, 10), (724, 11), (0, 10)])
def test_the_row_count_sets_the_number_of_bins(spark_session, rows, bins):
    # Half the rows in each frame, nulls included: every row of the union counts.
    values = [float(i) if i % 3 else None for i in range(rows)]
    expected, new = histogram_frames(spark_session, values[: rows // 2], values[rows // 2 :])

    result = spark_histogram_handler(expected, new, bucket_type="percent", kwarg_ignored=True)

    assert len(result[0]) == (bins if rows else 0)


@pytest.mark.parametrize("bucket_type", ["bins", "quantiles", "percent"])
def test_columns_without_values_give_empty_lists(spark_session, bucket_type):
    for values in ([], [None, NAN]):
        expected, new = histogram_frames(spark_session, values, values)
        assert spark_histogram_handler(expected, new, bucket_type=bucket_type) == ([], [])


def test_one_side_without_values_still_gets_the_other_fractions(spark_session):
    expected, new = histogram_frames(spark_session, [None], [1.0, 3.0])

    assert spark_histogram_handler(expected, new, number_of_bins=2) == ([], [0.5, 0.5])


def test_only_the_compared_column_is_united(spark_session):
    expected = spark_session.createDataFrame([(1.0, "a", 5), (3.0, "b", 6)], "`x.y` double, s string, i int")
    new = spark_session.createDataFrame([(7, 3.0)], "i int, `x.y` double")

    assert spark_histogram_handler(expected, new, number_of_bins=2) == ([0.5, 0.5], [0.0, 1.0])


@pytest.mark.parametrize(
    "number_of_bins, bucket_type, expected_jobs",
    [(None, "bins", 2), (5, "bins", 2), (None, "quantiles", 2), (5, "quantiles", 2), (5, "percent", 1)],
)
def test_numeric_job_counts(spark_session, count_jobs, number_of_bins, bucket_type, expected_jobs):
    expected, new = histogram_frames(spark_session, EXPECTED_VALUES, NEW_VALUES)

    with count_jobs() as jobs:
        spark_histogram_handler(expected, new, number_of_bins=number_of_bins, bucket_type=bucket_type)

    assert jobs.count == expected_jobs


@pytest.mark.parametrize("is_categorical", [True, 1, "yes"])
def test_categorical_fractions_follow_the_expected_order(spark_session, count_jobs, is_categorical):
    expected = spark_session.createDataFrame([("a",), ("a",), (None,), ("b",)], "`c a t` string")
    new = spark_session.createDataFrame([("b",), ("c",), (None,)], "`c a t` string")

    with count_jobs() as jobs:
        result = spark_histogram_handler(expected, new, is_categorical=is_categorical, breakpoints=[0, 1])

    # The expected frame's values in their order, then the value found only in the new frame.
    assert result == ([2 / 3, 1 / 3, 0.0], [0.0, 0.5, 0.5])
    assert jobs.count == 2


def repeated(*counted):
    """Each value as many times as it is paired with, in the order given."""
    return [value for value, times in counted for _ in range(times)]


# The values of each frame with their numbers of rows, and the categories in the order that
# the comparison gives them: the expected frame's values, then those only in the new frame,
# each in Spark's ascending order of the column's type. Each of a frame's values has a count of
# its own, so that its place shows in the fractions.
CATEGORY_ORDERS = {
    "texts": (
        "string",
        [("b", 1), ("a", 2), ("B", 3), ("é", 4), (None, 2), ("ä", 5)],
        [("z", 1), ("A", 2), ("a", 1), ("é", 3), ("€", 4), ("ÿ", 5)],
        ["B", "a", "b", "ä", "é", "A", "z", "ÿ", "€"],
    ),
    "doubles": (
        "double",
        [(2.0, 1), (NAN, 2), (-0.0, 1), (0.0, 2), (None, 1), (INF, 4), (-INF, 5), (1.5, 6)],
        [(3.0, 2), (0.0, 1), (NAN, 1), (-1.0, 1)],
        [-INF, 0.0, 1.5, 2.0, INF, NAN, -1.0, 3.0],
    ),
    "dates": (
        "date",
        [(dt.date(2020, 3, 1), 2), (dt.date(2019, 12, 31), 1), (None, 1), (dt.date(2020, 2, 29), 3)],
        [(dt.date(2021, 1, 1), 1), (dt.date(1999, 1, 1), 2), (dt.date(2019, 12, 31), 1)],
        [
            dt.date(2019, 12, 31),
            dt.date(2020, 2, 29),
            dt.date(2020, 3, 1),
            dt.date(1999, 1, 1),
            dt.date(2021, 1, 1),
        ],
    ),
    "booleans": ("boolean", [(True, 2), (None, 1), (False, 1)], [(True, 1)], [False, True]),
    "decimals": (
        "decimal(5,2)",
        [(Decimal("10.50"), 1), (Decimal("-1.25"), 2), (Decimal("2.00"), 3)],
        [(Decimal("0.01"), 1), (Decimal("-9.99"), 2), (Decimal("2.00"), 1)],
        [Decimal("-1.25"), Decimal("2.00"), Decimal("10.50"), Decimal("-9.99"), Decimal("0.01")],
    ),
    "structs": (
        "struct<a:int,b:string>",
        [((2, "x"), 1), ((1, "y"), 2), ((1, "x"), 3), ((1, None), 4)],
        [((0, "z"), 1), ((1, "x"), 1)],
        [(1, None), (1, "x"), (1, "y"), (2, "x"), (0, "z")],  # a null field first
    ),
}


def category_fractions(order, counted):
    """The shares of the values in ``order`` among the non-null values of ``counted``."""
    key = lambda v: "NaN" if isinstance(v, float) and math.isnan(v) else v  # noqa: E731
    counts = {}
    for value, times in counted:
        if value is not None:
            counts[key(value)] = counts.get(key(value), 0) + times
    total = sum(counts.values())
    return [counts.get(key(value), 0) / total for value in order]


@pytest.mark.parametrize("partitions", [1, 3, 5])
@pytest.mark.parametrize(
    "type_name, expected_counted, new_counted, order", CATEGORY_ORDERS.values(), ids=CATEGORY_ORDERS.keys()
)
def test_categories_come_in_order_of_value_however_the_frames_are_partitioned(
    spark_session, ansi, shuffle_partitions, partitions, type_name, expected_counted, new_counted, order
):
    expected = frame(spark_session, repeated(*expected_counted), type_name).repartition(partitions)
    new = frame(spark_session, repeated(*new_counted)[::-1], type_name).repartition(partitions)

    result = spark_histogram_handler(expected, new, is_categorical=True)

    assert result == (category_fractions(order, expected_counted), category_fractions(order, new_counted))


def test_categorical_side_without_values_gives_an_empty_list(spark_session):
    expected = spark_session.createDataFrame([(None,), (None,)], "c string")
    new = spark_session.createDataFrame([("x",), ("y",), ("x",)], "c string")

    assert spark_histogram_handler(expected, new, is_categorical=True) == ([], [2 / 3, 1 / 3])


@pytest.mark.parametrize(
    "type_name, expected_values, new_values, pairs",
    [
        # Identical samples in another row order.
        (
            "double",
            [1.0, NAN, NAN, None, 2.0],
            [2.0, None, NAN, NAN, 1.0],
            [(0.25, 0.25), (0.25, 0.25), (0.5, 0.5)],
        ),
        ("float", [NAN, 1.0], [NAN, NAN], [(0.5, 0.0), (0.5, 1.0)]),
        ("double", [NAN, NAN], [None, NAN, 3.0], [(0.0, 0.5), (1.0, 0.5)]),
    ],
    ids=["identical", "float", "nan-and-null"],
)
def test_categorical_nan_is_one_category(spark_session, type_name, expected_values, new_values, pairs):
    expected, new = histogram_frames(spark_session, expected_values, new_values, type_name)

    expected_fractions, new_fractions = spark_histogram_handler(expected, new, is_categorical=True)

    assert sorted(zip(expected_fractions, new_fractions, strict=True)) == pairs


@pytest.mark.parametrize(
    "call, parameter",
    [
        (lambda good, other: spark_histogram_handler(other, good), "expected_dist"),
        (lambda good, other: spark_histogram_handler(good, other, is_categorical=True), "new_dist"),
        (lambda good, other: spark_histogram_handler(good, other, breakpoints=[0, 1]), "new_dist"),
        (lambda good, other: spark_ks_2samp(other, good), "df1"),
        (lambda good, other: spark_ks_2samp(good, other), "df2"),
        (lambda good, other: get_cdf(other, "f"), "df"),
    ],
    ids=["expected_dist", "new_dist-categorical", "new_dist-breakpoints", "df1", "df2", "df"],
)
@pytest.mark.parametrize("other", [None, pd.DataFrame({"x": [1.0, 2.0]})], ids=["none", "pandas"])
def test_a_frame_that_is_not_spark_is_refused(spark_session, count_jobs, call, parameter, other):
    good = frame(spark_session, [1.0, 2.0])

    with (
        count_jobs() as jobs,
        pytest.raises(TypeError, match=f"^{parameter} must be a pyspark.sql.DataFrame"),
    ):
        call(good, other)

    assert jobs.count == 0


@pytest.mark.parametrize(
    "schema, rows, refused, type_shown",
    [
        ("`a b` string", [("1",), ("x",)], "expected_dist", "string"),
        ("`a b` date", [(dt.date(2020, 1, 1),)], "expected_dist", "date"),
        ("`a b` timestamp", [(dt.datetime(2020, 1, 1),)], "expected_dist", "timestamp"),
        ("`a b` array<int>", [([1],)], "expected_dist", "array<int>"),
        ("`a b` map<string,int>", [({"k": 1},)], "expected_dist", "map<string,int>"),
        # Only the new frame's column is not numeric.
        ("`a b` double", [(1.0,)], "new_dist", "string"),
    ],
    ids=["string", "date", "timestamp", "array", "map", "new-only"],
)
@pytest.mark.parametrize(
    "arguments", [{}, {"number_of_bins": 3, "bucket_type": "quantiles"}, {"breakpoints": [0, 1, 2]}]
)
def test_numeric_comparison_of_a_column_that_is_not_numeric_says_what_to_do(
    spark_session, ansi, count_jobs, schema, rows, refused, type_shown, arguments
):
    expected = spark_session.createDataFrame(rows, schema)
    new = expected if refused == "expected_dist" else spark_session.createDataFrame([("1",)], "`a b` string")

    with count_jobs() as jobs, pytest.raises(TypeError) as raised:
        spark_histogram_handler(expected, new, **arguments)

    assert str(raised.value) == (
        f"The numeric comparison needs a numeric column, but column 'a b' of {refused} is of type"
        f" {type_shown}: pass is_categorical=True to compare its values as categories"
    )
    assert jobs.count == 0


def test_a_text_column_compared_as_categories(spark_session):
    expected = spark_session.createDataFrame([("1",), ("x",)], "c string")

    assert spark_histogram_handler(expected, expected, is_categorical=True) == ([0.5, 0.5], [0.5, 0.5])


@pytest.mark.parametrize(
    "type_name, values",
    [
        ("tinyint", [1, 2]),
        ("smallint", [1, 2]),
        ("int", [1, 2]),
        ("bigint", [1, 2]),
        ("float", [1.0, 2.0]),
        ("decimal(38,10)", [Decimal(1), Decimal(2)]),
        ("boolean", [False, True]),
    ],
)
def test_numbers_of_every_type_and_booleans_are_compared_as_numbers(spark_session, ansi, type_name, values):
    expected, new = histogram_frames(spark_session, values, values, type_name)

    assert spark_histogram_handler(expected, new, number_of_bins=2) == ([0.5, 0.5], [0.5, 0.5])
