"""The type facts agree with what Spark does with its types."""

from decimal import Decimal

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
