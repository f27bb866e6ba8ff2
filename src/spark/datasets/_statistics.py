"""The statistics of one column: the one row of an aggregate, the column a name resolves to,
and approximate percentiles with NaN in Spark's place."""

import math
from typing import Any, List, Optional, Tuple, Union, cast

from pyspark.errors import AnalysisException
from pyspark.sql import Column, Row
from pyspark.sql import functions as F
from pyspark.sql import types as T
from pyspark.sql.dataframe import DataFrame

from spark._columns import is_floating
from spark._names import column

# Types besides the numeric ones whose approximate percentiles Spark computes, as values of the
# column's own type, the same way whatever the ANSI setting.
PERCENTILE_TYPE_NAMES: Tuple[str, ...] = (
    T.DateType.typeName(),
    T.TimestampType.typeName(),
    T.TimestampNTZType.typeName(),
)

# A statistic that takes a value of the column itself: a number, a date or a timestamp. Its type
# is the column's, known only at run time, so it is declared as typeshed declares such results:
# a float, or Any, so that a caller of a numeric column converts it without a cast.
Percentile = Union[float, Any]


def resolved_field(data: DataFrame, name: str) -> Optional[T.StructField]:
    """The field of ``data`` that Spark resolves ``name`` to, None when no column answers to it.

    A name that is a column but does not resolve alone (two columns of that name, say)
    raises Spark's own error.
    """
    try:
        return data.select(column(name)).schema.fields[0]
    except AnalysisException:
        if name in data.columns:
            raise
        return None


def only_row(aggregate: DataFrame) -> Row:
    """The row of an aggregate without grouping, which Spark gives for no input rows too."""
    return cast(Row, aggregate.first())


def _in_spark_order(value: Column, data_type: T.DataType) -> Column:
    """A float or double column's values as Spark orders them, for its percentile sketch: NaN,
    which Spark orders above every number, as +inf of the column's type, and a zero of either sign
    as 0.0; a column of another type as it is.

    The sketch compares values by their numeric order, in which NaN has no place and -0.0 is
    0.0: it would place NaN, and order the two zeros, by the order in which the values reach it,
    and so by the partitioning.
    """
    if not is_floating(data_type):
        return value
    infinity = F.lit(math.inf).cast(data_type)
    zero = F.lit(0.0).cast(data_type)
    return F.when(F.isnan(value), infinity).when(value == zero, zero).otherwise(value)


def percentile_aggregates(
    value: Column, data_type: T.DataType, levels: Any, accuracy: int, alias: str
) -> List[Column]:
    """Spark's approximate percentiles of ``value`` at ``levels`` under ``alias``, and for a float
    or double column in the same aggregate the counts that place NaN among them (see
    ``nan_placed``): the non-null values, the NaN, and the greatest value that is no NaN."""
    ordered = _in_spark_order(value, data_type)
    aggregates = [F.percentile_approx(ordered, levels, accuracy).alias(alias)]
    if is_floating(data_type):
        aggregates += [
            F.count(value).alias("values"),
            F.count(F.when(F.isnan(value), True)).alias("nans"),
            F.max(F.when(~F.isnan(value), ordered)).alias("greatest"),
        ]
    return aggregates


def _rank_at(level: float, values: int) -> int:
    """The rank (from 1) among ``values`` sorted values of the one that Spark's percentile takes
    at ``level`` on data it holds exactly: ceil(level * values), at least 1, in doubles as Spark
    computes it. numpy's quantile with method "inverted_cdf" takes the same rank. (On more values
    than its accuracy, Spark gives the least value for levels within 1/accuracy of 0 and the
    greatest within 1/accuracy of 1, within its error of this rank.)"""
    return max(1, math.ceil(float(level) * values))


def nan_placed(row: Row, data_type: T.DataType, levels: Any, alias: str) -> Any:
    """The percentiles of ``percentile_aggregates`` with NaN in Spark's place, above every number;
    None when the column holds no value.

    A level whose rank falls among the NaN gives NaN, whatever the sketch gave there. Any other
    level gives the sketch's percentile of the numbers, which NaN (taken as +inf) lies above; where
    the sketch, within its error, reached into the NaN, the greatest number, at the rank nearest
    to it.
    """
    found = row[alias]
    if found is None or not is_floating(data_type):
        return found
    values, numbers, greatest = row["values"], row["values"] - row["nans"], row["greatest"]

    def placed(level: Any, percentile: Any) -> Any:
        if _rank_at(level, values) > numbers:
            return math.nan
        return greatest if percentile == math.inf else percentile

    if not isinstance(found, list):
        # One level given alone, not in a list: Spark gives its percentile alone.
        return placed(levels, found)
    return [placed(level, percentile) for level, percentile in zip(levels, found, strict=True)]
