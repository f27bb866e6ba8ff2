"""Histogram helpers that know nothing of datasets: bounds as literals and bucket counts."""

import re
from decimal import Decimal
from typing import Any, List, Optional

import numpy as np
from pyspark.sql import Column, DataFrame
from pyspark.sql import functions as F

# The text forms of numbers that Spark SQL reads as an integral and as a decimal literal;
# every other text of a finite number (1e-05, 1E+3) it reads as a double literal.
_INTEGRAL_TEXT = re.compile(r"-?[0-9]+")
_DECIMAL_TEXT = re.compile(r"-?([0-9]+\.[0-9]*|\.[0-9]+)")
_LONG_RANGE = range(-(1 << 63), 1 << 63)


def _number_text(value: Any) -> Optional[str]:
    """The number formatted as by an f-string, as its own kind of number formats it (a
    subclass's own text does not count), or None for a number that is no integer, float
    or decimal. numpy formats its floats through their value as a Python float."""
    if isinstance(value, np.generic):
        return format(np.dtype(type(value)).type(value), "")
    for kind in (int, float, Decimal):
        if isinstance(value, kind):
            return format(kind(value), "")
    return None


def sql_number_literal(value: Any) -> Column:
    """A literal of the number as Spark SQL reads the number's text.

    ``width_bucket`` takes its bounds as doubles. A bound reaches that double
    through the type of its literal (an integral, a decimal or a double), so the
    literal is given the type that Spark SQL gives the number's text: a float
    written 0.1 becomes the decimal 0.1, as that text would, and is only then
    turned into a double. The value travels as a literal, never as query text.
    """
    text = _number_text(value)
    if text is None:
        # Another kind of number (a fraction, say): its value as a double.
        return F.lit(float(value))
    if _INTEGRAL_TEXT.fullmatch(text):
        number = int(text)
        return F.lit(number) if number in _LONG_RANGE else F.lit(Decimal(text))
    if _DECIMAL_TEXT.fullmatch(text):
        return F.lit(Decimal(text))
    return F.lit(float(text))


def width_bucket_counts(
    values: Column, df: DataFrame, min_val: Any, max_val: Any, bins: int, buckets: int
) -> List[int]:
    """Counts of the ``width_bucket`` numbers 1 to ``buckets`` of the column's finite values.

    The bounds and ``bins`` reach ``width_bucket`` as ``sql_number_literal`` types them.
    Only the buckets that occur come back from Spark; the empty ones are filled
    in with 0 here, which saves joining a generated table of all bucket numbers
    (a join that costs a broadcast job of its own).
    """
    bucket = F.width_bucket(
        values, sql_number_literal(min_val), sql_number_literal(max_val), sql_number_literal(bins)
    )
    occurring = (
        df.select(bucket.alias("bucket"))
        .where(F.col("bucket").between(1, buckets))
        .groupBy("bucket")
        .count()
        .collect()
    )
    return counts_in_order(occurring, "bucket", "count", buckets, first=1)


def counts_in_order(rows: List[Any], key: str, count: str, n: int, first: int = 0) -> List[int]:
    """The counts of collected ``rows`` by their bucket number ``key`` (``first`` to
    ``first + n - 1``), in bucket order, 0 for a bucket that no row names."""
    counts = [0] * n
    for row in rows:
        counts[row[key] - first] = row[count]
    return counts
