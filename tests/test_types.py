"""The type facts agree with what Spark does with its types."""

import math
from decimal import Decimal
from fractions import Fraction

import pytest
from pyspark.errors import PySparkException
from pyspark.sql import functions as F
from pyspark.sql import types as T

from spark import _types

INTEGRAL = [T.ByteType, T.ShortType, T.IntegerType, T.LongType]


@pytest.mark.parametrize("integral", INTEGRAL, ids=lambda t: t.typeName())
def test_integral_facts_are_spark_s(spark_session, ansi, integral):
    values = _types.INTEGRAL_RANGES[integral]
    schema = T.StructType([T.StructField("a", integral()), T.StructField("b", T.DecimalType(1, 0))])
    frame = spark_session.createDataFrame([(values[0], Decimal(1)), (values[-1], Decimal(1))], schema)
    # The ends of the range are values of the type, one past either end is none.
    assert [row.a for row in frame.collect()] == [values[0], values[-1]]
    for beyond in (values[0] - 1, values[-1] + 1):
        with pytest.raises(ValueError):
            spark_session.createDataFrame([(beyond, Decimal(1))], schema)
    # The widest value's digits, and the decimal Spark widens the type to beside a decimal.
    assert _types.INTEGRAL_DIGITS[integral] == len(str(values[-1]))
    widened = frame.select(F.coalesce("a", "b")).schema[0].dataType
    assert widened == T.DecimalType(_types.DECIMAL_DIGITS_OF_INTEGRAL[integral], 0)


def test_decimal_and_type_name_facts(spark_session):
    assert _types.LONG_RANGE == range(-(2**63), 2**63) and _types.LONG_DIGITS == 19
    assert T.DecimalType(_types.MOST_DECIMAL_DIGITS, 0) == _types.WHOLE_DECIMAL
    digits = _types.MOST_DECIMAL_DIGITS
    assert spark_session.sql(f"SELECT CAST(0 AS DECIMAL({digits}, 0)) AS d").schema[
        0
    ].dataType == T.DecimalType(digits, 0)
    with pytest.raises(PySparkException):
        spark_session.sql(f"SELECT CAST(0 AS DECIMAL({digits + 1}, 0))").collect()
    assert _types.NUMERIC_TYPE_NAMES == ("byte", "short", "integer", "long", "float", "double", "decimal")


LARGEST = float.fromhex("0x1.fffffffffffffp+1023")
D52 = T.DecimalType(5, 2)


@pytest.mark.parametrize(
    "exact, kind, least, greatest",
    [
        (Fraction(1, 3), D52, Decimal("0.34"), Decimal("0.33")),
        (Fraction(-1, 3), D52, Decimal("-0.33"), Decimal("-0.34")),
        (Fraction(5, 4), D52, Decimal("1.25"), Decimal("1.25")),
        # Beyond every value of a decimal: its extreme on one side, none on the other.
        (Fraction(1000), D52, None, Decimal("999.99")),
        (Fraction(-1000), D52, Decimal("-999.99"), None),
        (Fraction(1, 10**40), T.DecimalType(38, 38), Decimal("1E-38"), Decimal("0E-38")),
        (Fraction(10**38), T.DecimalType(38, 0), None, Decimal(10**38 - 1)),
        # The ends of a long, of a byte.
        (Fraction(2**63 - 1), T.LongType(), 2**63 - 1, 2**63 - 1),
        (Fraction(2**63 - 1, 1) + Fraction(1, 2), T.LongType(), None, 2**63 - 1),
        (Fraction(-(2**63)) - Fraction(1, 2), T.LongType(), -(2**63), None),
        (Fraction(-7, 2), T.ByteType(), -3, -4),
        (Fraction(200), T.ByteType(), None, 127),
        # Infinities: an integral or decimal type's extreme, or none.
        (math.inf, T.LongType(), None, 2**63 - 1),
        (-math.inf, D52, Decimal("-999.99"), None),
        # Doubles: infinities are doubles of their own.
        (Fraction(1, 10), T.DoubleType(), 0.1, math.nextafter(0.1, 0.0)),
        (Fraction(2**53 + 1), T.DoubleType(), float(2**53 + 2), float(2**53)),
        (Fraction(2**1100), T.DoubleType(), math.inf, LARGEST),
        (Fraction(-(2**1100)), T.FloatType(), -LARGEST, -math.inf),
        (-math.inf, T.DoubleType(), -math.inf, -math.inf),
    ],
)
def test_values_of_a_kind_nearest_an_exact_number(exact, kind, least, greatest):
    found = (_types.least_at_or_above(exact, kind), _types.greatest_at_or_below(exact, kind))
    assert found == (least, greatest)
    # Decimals at the type's scale, whole numbers as ints, doubles as floats.
    assert [type(value) for value in found] == [type(least), type(greatest)]
    for value in found:
        if isinstance(value, Decimal):
            assert value.as_tuple().exponent == -kind.scale
