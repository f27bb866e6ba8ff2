"""The two-sample test compares values of one kind, exactly, whatever the ANSI setting."""

import datetime as dt
from bisect import bisect_right
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest
import scipy.stats

from spark.calculation_handlers import get_cdf, spark_ks_2samp


def frame(spark_session, values, type_name):
    return spark_session.createDataFrame([(v,) for v in values], f"x {type_name}").repartition(3)


def exact_statistic(first, second):
    first, second = sorted(first), sorted(second)
    return float(
        max(
            abs(Fraction(bisect_right(first, v), len(first)) - Fraction(bisect_right(second, v), len(second)))
            for v in set(first) | set(second)
        )
    )


# Samples of two number types that one type holds exactly: compared as those numbers.
EXACT_MIXES = {
    "int-double": ("int", [1, 2, 3], "double", [1.5, 2.0, 2.5, 9.0]),
    # As floats, 16777217 would meet 16777216.
    "int-float": ("int", [16777217, 1, 5], "float", [16777216.0, 5.0]),
    "short-bigint": ("smallint", [1, 2, 300], "bigint", [2**62, 2]),
    "float-double": ("float", [0.5, 0.25], "double", [0.5, 0.1]),
    "decimal-bigint": ("decimal(10,2)", [Decimal("1.50"), Decimal("2.00")], "bigint", [2, 2**62]),
    "decimals": ("decimal(10,2)", [Decimal("1.50"), Decimal("1.25")], "decimal(20,5)", [Decimal("1.25001")]),
    # Every long has at most 19 digits: decimal(38,19) holds them beside its own values.
    "bigint-decimal-of-19-places": (
        "bigint",
        [2**63 - 1, -(2**63), 0],
        "decimal(38,19)",
        [Decimal("0." + "1" * 19), Decimal("9" * 19 + "." + "9" * 19)],
    ),
}


@pytest.mark.parametrize(
    "first_type, first, second_type, second", EXACT_MIXES.values(), ids=EXACT_MIXES.keys()
)
def test_numbers_of_two_types_are_compared_exactly(
    spark_session, ansi, first_type, first, second_type, second
):
    statistic, _ = spark_ks_2samp(
        frame(spark_session, first, first_type), frame(spark_session, second, second_type)
    )

    assert statistic == exact_statistic(first, second)


# A float or a double meets another number as a double, as numpy joins the arrays and scipy
# compares them: the long 2**53 + 1 meets the double 2**53.
AS_DOUBLES = {
    "long-double": ("bigint", [2**53 + 1, 1, 7], "double", [2.0**53, 7.5]),
    "decimal-double": ("decimal(10,2)", [Decimal("0.10"), Decimal("2.50")], "double", [0.1, 3.0]),
    "long-float": ("bigint", [1, 3], "float", [1.0, 2.5]),
    "wide-decimal-double": ("decimal(38,10)", [Decimal("1.5"), Decimal("-2")], "double", [1.5, 1e300]),
}


@pytest.mark.parametrize("first_type, first, second_type, second", AS_DOUBLES.values(), ids=AS_DOUBLES.keys())
def test_numbers_meet_a_float_or_double_as_doubles_as_scipy_compares_them(
    spark_session, ansi, first_type, first, second_type, second
):
    statistic, _ = spark_ks_2samp(
        frame(spark_session, first, first_type), frame(spark_session, second, second_type)
    )

    as_doubles = [np.asarray(first, dtype=float), np.asarray(second, dtype=float)]
    assert statistic == pytest.approx(scipy.stats.ks_2samp(*as_doubles).statistic, abs=1e-15)
    assert statistic == exact_statistic(*[list(values) for values in as_doubles])


# Samples that no one kind holds exactly, and values that cannot be ordered.
REFUSED = {
    "int-text": ("int", [1, 2, 10], "string", ["9", "3"], "cannot be compared exactly"),
    "text-int": ("string", ["9", "3"], "int", [1, 2, 10], "cannot be compared exactly"),
    "wide-decimals": (
        "decimal(38,0)",
        [Decimal(1)],
        "decimal(38,10)",
        [Decimal(1)],
        "cannot be compared exactly",
    ),
    "date-int": ("date", [dt.date(2020, 1, 1)], "int", [1], "cannot be compared exactly"),
    "boolean-int": ("boolean", [True], "int", [1], "cannot be compared exactly"),
    "map": ("map<string,int>", [{"a": 1}], "map<string,int>", [{"b": 2}], "cannot be ordered"),
    "struct": ("struct<a:int>", [(1,)], "struct<a:int>", [(2,)], "cannot be ordered"),
    "array": ("array<int>", [[1, 2]], "array<int>", [[1, 3]], "cannot be ordered"),
    "map-in-array": (
        "array<map<string,int>>",
        [[{"a": 1}]],
        "array<map<string,int>>",
        [[]],
        "cannot be ordered",
    ),
    "second-sample-map": ("int", [1], "map<string,int>", [{"a": 1}], "cannot be ordered"),
}


@pytest.mark.parametrize(
    "first_type, first, second_type, second, shown", REFUSED.values(), ids=REFUSED.keys()
)
def test_samples_that_do_not_compare_are_refused_before_any_job(
    spark_session, ansi, count_jobs, first_type, first, second_type, second, shown
):
    df1, df2 = frame(spark_session, first, first_type), frame(spark_session, second, second_type)

    with count_jobs() as jobs, pytest.raises(TypeError, match=shown) as refused:
        spark_ks_2samp(df1, df2)

    assert jobs.count == 0
    # The message names the column and the types.
    assert "'x'" in str(refused.value)
    assert first_type.split("<")[0] in str(refused.value) or second_type.split("<")[0] in str(refused.value)


def test_the_distribution_of_unordered_values_is_refused_before_any_job(spark_session, count_jobs):
    df = frame(spark_session, [{"a": 1}], "map<string,int>")

    with (
        count_jobs() as jobs,
        pytest.raises(TypeError, match="^The values of column 'x' of df cannot be ordered"),
    ):
        get_cdf(df, "f")

    assert jobs.count == 0


@pytest.mark.parametrize(
    "type_name, first, second",
    [
        ("boolean", [True, False, True], [False, False]),
        ("binary", [bytearray(b"a"), bytearray(b"b")], [bytearray(b"a"), bytearray(b"c")]),
        ("interval day to second", [dt.timedelta(1), dt.timedelta(2)], [dt.timedelta(1)]),
        ("string", ["b", "a"], ["a", "c", "c"]),
    ],
)
def test_other_ordered_values_are_still_compared(spark_session, ansi, type_name, first, second):
    statistic, _ = spark_ks_2samp(
        frame(spark_session, first, type_name), frame(spark_session, second, type_name)
    )

    assert statistic == exact_statistic(
        [bytes(v) if isinstance(v, bytearray) else v for v in first],
        [bytes(v) if isinstance(v, bytearray) else v for v in second],
    )


def test_a_date_still_meets_a_timestamp(spark_session, ansi):
    statistic, _ = spark_ks_2samp(
        frame(spark_session, [dt.date(2020, 1, 1), dt.date(2020, 1, 3)], "date"),
        frame(spark_session, [dt.datetime(2020, 1, 1), dt.datetime(2020, 1, 2)], "timestamp"),
    )

    assert statistic == 0.5


@pytest.mark.parametrize("partitions", [1, 2, 3])
def test_percentiles_beyond_a_wide_decimals_range_bound_nothing(spark_session, ansi, partitions):
    # Spark gives a null percentile where the double of a decimal(38,19) value rounds past the
    # type's range (up to 10**19): it must not become a bucket bound.
    longs = [-(2**63), -1, 0, 2**63 - 1, 5]
    wide = [
        Decimal("-9223372036854775808.0000000000000000001"),
        Decimal("-0.5"),
        Decimal(0),
        Decimal(2**63 - 1),
        Decimal("9999999999999999999.9999999999999999999"),
    ]
    first = spark_session.createDataFrame([(v,) for v in longs], "x bigint").repartition(partitions)
    second = spark_session.createDataFrame([(v,) for v in wide], "x decimal(38,19)").repartition(partitions)

    assert spark_ks_2samp(first, second)[0] == exact_statistic(longs, wide)
    assert spark_ks_2samp(second, second)[0] == 0.0
