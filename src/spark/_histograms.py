"""Histogram helpers that know nothing of datasets: bounds as literals, bucket counts and the
histograms of a column's values."""

import math
import re
from decimal import (
    ROUND_HALF_EVEN,
    Context,
    Decimal,
    DivisionByZero,
    InvalidOperation,
    Overflow,
    localcontext,
)
from fractions import Fraction
from typing import Any, Dict, List, Optional, Tuple, cast

import numpy as np
from pyspark.sql import Column, DataFrame
from pyspark.sql import functions as F
from pyspark.sql import types as T

from spark._columns import MOST_BOUNDS_IN_A_TREE, ascending, count_at_or_below, count_reached_in_array
from spark._names import column
from spark._types import (
    FLOATING_TYPE_NAMES,
    FLOATING_TYPES,
    INTEGRAL_TYPE_NAMES,
    INTEGRAL_TYPES,
    LARGEST_DOUBLE,
    LONG_RANGE,
    MOST_DECIMAL_DIGITS,
    greatest_at_or_below,
    least_at_or_above,
)

# The text forms of numbers that Spark SQL reads as an integral and as a decimal literal;
# every other text of a finite number (1e-05, 1E+3) it reads as a double literal.
_INTEGRAL_TEXT = re.compile(r"-?[0-9]+")
_DECIMAL_TEXT = re.compile(r"-?([0-9]+\.[0-9]*|\.[0-9]+)")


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
    return F.lit(_literal_value(value))


def _literal_value(value: Any) -> Any:
    """The value of the literal that ``sql_number_literal`` makes of the number: an int, a
    decimal or a float, as Spark SQL reads the number's text."""
    text = _number_text(value)
    if text is None:
        # Another kind of number (a fraction, say): its value as a double.
        return float(value)
    if _INTEGRAL_TEXT.fullmatch(text):
        number = int(text)
        return number if number in LONG_RANGE else Decimal(text)
    if _DECIMAL_TEXT.fullmatch(text):
        return Decimal(text)
    return float(text)


# --- what a histogram counts -----------------------------------------------------------------


def no_finite_value(function: str, value_col: str, data_type: T.DataType) -> TypeError:
    """The error for a column without a value to place bins between."""
    missing = "nulls, NaN or infinities" if isinstance(data_type, FLOATING_TYPES) else "nulls"
    return TypeError(
        f"{function} needs at least one finite number in column {value_col!r} to place its bins "
        f"between, but the column has none: it has no rows, or only {missing}."
    )


# The decimal arithmetic of the edges: that of Python's default context, with at least its 28
# digits, whatever context the caller has set.
_LEAST_EDGE_DIGITS = 28


def _decimal_context(precision: int) -> Context:
    """A decimal context of its own: Python's default one, of ``precision`` digits."""
    return Context(
        prec=precision,
        rounding=ROUND_HALF_EVEN,
        Emin=-999999,
        Emax=999999,
        capitals=1,
        clamp=0,
        flags=[],
        traps=[InvalidOperation, DivisionByZero, Overflow],
    )


def _edge_digits(low: Decimal, high: Decimal, bins: int) -> int:
    """Digits enough for the edges of ``bins`` equal bins between two decimals: the first edge is
    ``low`` itself, and each edge lies closer to its exact value than to the next edge.

    An edge is rounded to about the digits of the larger bound; the width of a bin, a
    ``bins``-th of the range, is told apart from that rounding with a few digits more than those
    that reach from the larger bound down to the range. The range itself is held exactly: it may
    have a digit more than either bound (9.9 - -9.9 is 19.8).
    """
    digits = max(_LEAST_EDGE_DIGITS, len(low.as_tuple().digits), len(high.as_tuple().digits))
    if low == high:
        return digits
    top = max(low.adjusted(), high.adjusted())
    finest = min(cast(int, low.as_tuple().exponent), cast(int, high.as_tuple().exponent))
    with localcontext(_decimal_context(top - finest + 2)):
        width = high - low  # exact: every digit from the top down to the finest one is kept
    return max(digits, top - width.adjusted() + len(str(bins)) + 4, width.adjusted() - finest + 1)


def equal_width_edges(low: Any, high: Any, bins: int) -> List[Any]:
    """The ``bins + 1`` edges ``low + i * step``, ``step = (high - low) / bins``, in the bounds' own
    arithmetic: floats for integral or float bounds, decimals for decimal bounds.

    Decimal edges are worked out in a decimal context of their own, whatever the caller's:
    Python's default context, given more than its 28 digits where the bounds need them
    (``_edge_digits``), so that the first edge is ``low`` and the edges of distinct bounds differ.
    """
    bounds = (low, high)
    if any(isinstance(b, Decimal) for b in bounds) and all(isinstance(b, (Decimal, int)) for b in bounds):
        with localcontext(_decimal_context(_edge_digits(Decimal(low), Decimal(high), bins))):
            return _float_edges(low, high, bins)
    return _float_edges(low, high, bins)


def width_bucket_counts(
    values: Column, df: DataFrame, min_val: Any, max_val: Any, bins: int, buckets: int
) -> List[int]:
    """Counts of the ``width_bucket`` numbers 1 to ``buckets`` of the column's finite values.

    The bounds and ``bins`` reach ``width_bucket`` as ``sql_number_literal`` types them.
    """
    bucket = F.width_bucket(
        values, sql_number_literal(min_val), sql_number_literal(max_val), sql_number_literal(bins)
    )
    return bucket_number_counts(df, bucket, buckets)


def bucket_number_counts(df: DataFrame, bucket: Column, buckets: int) -> List[int]:
    """The rows of ``df`` per bucket number 1 to ``buckets`` that ``bucket`` gives them, in bucket
    order; a row of another number (or none) is not counted.

    Only the buckets that occur come back from Spark; the empty ones are filled
    in with 0 here, which saves joining a generated table of all bucket numbers
    (a join that costs a broadcast job of its own).
    """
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


def with_maximum_in_last_bin(counts: List[int]) -> List[int]:
    """The counts of the ``width_bucket`` numbers 1 to n + 1 as n bins: the maximum itself,
    which ``width_bucket`` puts past the last bin, counts in the last bin."""
    return counts[:-2] + [counts[-2] + counts[-1]]


# --- bins at the ends of the number line ---------------------------------------------------

# Every integer of at most this magnitude is a double.
_WHOLE_DOUBLES = 1 << 53


def _doubles_bucket_exactly(low: int, high: int, bins: int) -> bool:
    """Whether ``width_bucket``, which works in doubles, gives the integers between ``low`` and
    ``high`` the buckets that exact arithmetic gives them: so it does while every value, every
    difference and every product with ``bins`` that it forms is an integer a double holds."""
    return max(abs(low), abs(high)) <= _WHOLE_DOUBLES and bins * (high - low) < _WHOLE_DOUBLES


def _product_overflows(low: float, high: float, bins: int) -> bool:
    """Whether ``width_bucket``'s ``bins * (value - low)`` can pass the largest double between the
    doubles ``low`` and ``high`` (either may be the larger): a value it reaches gets no bucket."""
    return math.isinf(float(bins) * abs(high - low))


def _is_whole(value: Any) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)


def exact_bucket(value: Column, low: Any, high: Any, bins: int) -> Optional[Column]:
    """The ``width_bucket`` number (1 to bins + 1) of a value between the column's extremes
    ``low`` and ``high``, worked out on the exact values where doubles would misplace them: for
    every decimal column, for integers beyond what ``width_bucket``'s doubles hold, and for
    doubles so far apart that ``bins`` times their difference overflows. None where
    ``width_bucket`` itself is exact; null for a null value."""
    if isinstance(low, Decimal):
        return _exact_decimal_bucket(value, low, high, bins)
    if _is_whole(low) and _is_whole(high) and not _doubles_bucket_exactly(low, high, bins):
        kind: T.DataType = T.LongType()
    elif isinstance(low, float) and isinstance(high, float) and _product_overflows(low, high, bins):
        kind = T.DoubleType()
    else:
        return None
    # The i-th edge is low + i (high - low) / bins; a value reaches it exactly when it reaches
    # the least value of its kind at or above it (the edge rounded up, or the least double not
    # below it).
    exact_low, exact_width = Fraction(low), Fraction(high) - Fraction(low)
    edges = [exact_low + i * exact_width / bins for i in range(1, bins + 1)]
    return _bucket_of_bounds(value, [least_at_or_above(edge, kind) for edge in edges], kind)


def bounded_bucket_counts(
    df: DataFrame, values: Column, data_type: T.DataType, min_val: Any, max_val: Any, bins: int
) -> List[int]:
    """Rows of ``df`` per ``width_bucket`` number 1 to ``bins`` of the column's finite ``values``
    between the caller's bounds (``min_val`` may be the larger): the rows from ``min_val`` up to,
    not including, ``max_val``.

    The bounds reach Spark as ``sql_number_literal`` types them. Where doubles would misplace a
    value (any decimal column; an integral column unless its bounds and ``bins`` keep
    ``width_bucket``'s arithmetic within the integers a double holds; doubles whose ``bins``
    times the range overflows), the buckets are worked out on the exact values of the bounds
    and the column. Elsewhere ``width_bucket`` counts, and a double below ``max_val`` that its
    rounding puts past the last bucket is counted in the last bucket.
    """
    low, high = _literal_value(min_val), _literal_value(max_val)
    if low != high and not _bounds_bucket_in_doubles(data_type, low, high, bins):
        bucket = _exact_bounded_bucket(values, data_type, Fraction(low), Fraction(high), bins)
        return bucket_number_counts(df, bucket, bins)
    bucket = F.width_bucket(
        values, sql_number_literal(min_val), sql_number_literal(max_val), sql_number_literal(bins)
    )
    if isinstance(data_type, FLOATING_TYPES) and low != high:
        # Rounded, bins * (value - low) / (high - low) can reach bins for a value short of high:
        # such a value counts in the last bucket (one at or past high in none).
        upper = sql_number_literal(max_val).cast(T.DoubleType())
        short_of_upper = values < upper if low < high else values > upper
        bucket = F.when(bucket != F.lit(bins + 1), bucket).when(short_of_upper, F.lit(bins))
    return bucket_number_counts(df, bucket, bins)


def _bounds_bucket_in_doubles(data_type: T.DataType, low: Any, high: Any, bins: int) -> bool:
    """Whether ``width_bucket`` gives every value of the column the bucket that exact arithmetic
    gives it between the bounds' literal values ``low`` and ``high``."""
    if isinstance(data_type, FLOATING_TYPES):
        return not _product_overflows(float(low), float(high), bins)
    if isinstance(data_type, INTEGRAL_TYPES):
        # A value outside the bounds, turned into a double, stays on its side of them.
        return (
            _is_whole(low)
            and _is_whole(high)
            and max(abs(low), abs(high)) < _WHOLE_DOUBLES
            and bins * abs(high - low) < _WHOLE_DOUBLES
        )
    return False


def _exact_bounded_bucket(
    value: Column, data_type: T.DataType, low: Fraction, high: Fraction, bins: int
) -> Column:
    """The ``width_bucket`` number (0 to bins + 1) of a value of the column between the exact
    bounds ``low`` and ``high`` (which differ), worked out on the exact values; null for null.

    With rising edges e_0 = low to e_bins = high, the number is how many edges the value
    reaches; with falling ones, how many it does not pass. Each edge becomes a threshold of the
    column's own kind of number (the least value of the column's scale, or the least double, at
    or past the edge), so that comparing the values with it in Spark is exact; a threshold
    below every value the column can hold is reached by all, one above it by none.
    """
    rising = low < high
    edges = [low + i * (high - low) / bins for i in range(bins + 1)]
    bound_type: T.DataType
    if isinstance(data_type, T.DecimalType):
        bound_type = T.DecimalType(MOST_DECIMAL_DIGITS, data_type.scale)
    elif isinstance(data_type, FLOATING_TYPES):
        bound_type = T.DoubleType()
    else:
        bound_type = T.LongType()
    # The least and the greatest value of the column's type (infinities for a float or double).
    lowest, highest = least_at_or_above(-math.inf, data_type), greatest_at_or_below(math.inf, data_type)
    thresholds: List[Any] = []
    always = 0
    for edge in edges:
        # Rising: the value reaches the edge. Falling: the value passes it (lies beyond it).
        if isinstance(bound_type, T.DoubleType):
            if edge > LARGEST_DOUBLE or (not rising and edge == LARGEST_DOUBLE):
                continue
            if edge < -LARGEST_DOUBLE:
                always += 1
                continue
            threshold = least_at_or_above(edge, bound_type)
            if not rising and Fraction(threshold) == edge:
                threshold = math.nextafter(threshold, math.inf)
            thresholds.append(threshold)
            continue
        if rising:
            # None: above every value of the column's type; its least value: reached by all.
            threshold = least_at_or_above(edge, data_type)
            if threshold == lowest:
                always += 1
            elif threshold is not None:
                thresholds.append(threshold)
            continue
        # A value passes the edge where it reaches the value of its type next above the
        # greatest one at or below the edge (None: below every value, so passed by all).
        below = greatest_at_or_below(edge, data_type)
        if below is None:
            always += 1
        elif below != highest:
            unit = Fraction(1, 10**data_type.scale) if isinstance(data_type, T.DecimalType) else 1
            thresholds.append(least_at_or_above(Fraction(below) + unit, data_type))
    thresholds.sort()
    reached = always + bounds_reached(value, thresholds, bound_type)
    bucket = reached if rising else F.lit(bins + 1) - reached
    return F.when(value.isNotNull(), bucket)


def _is_finite_edge(edge: Any) -> bool:
    if isinstance(edge, Decimal):
        return edge.is_finite()
    return math.isfinite(edge)


def finite_sized(edges: List[Any], distinct: bool = True) -> bool:
    """Whether the edges are finite numbers and, with ``distinct``, each differs from the one
    before (they rise or fall throughout): then they bound bins of finite, non-zero width."""
    if not all(_is_finite_edge(edge) for edge in edges):
        return False
    if not distinct or len(edges) < 2:
        return True
    pairs = list(zip(edges, edges[1:], strict=False))
    return all(a < b for a, b in pairs) or all(a > b for a, b in pairs)


def unsizable_bins(what: str, bins: int, low: str, high: str) -> ValueError:
    """The error for bins that no edges can bound, worded as numpy words it."""
    return ValueError(
        f"Too many bins for {what}: cannot create {bins} finite-sized bins between {low} and {high}"
    )


# --- the histograms of a column's values --------------------------------------------------

# A column whose values are all whole, and at most this many distinct, is integer-coded:
# as many equal-width bins as values.
_MOST_CODED_VALUES = 100


def numeric_histogram(feature_df: DataFrame, feature_name: str, type_name: str, bins: int) -> list:
    """Histogram of a numeric column without nulls and NaN: of an integer-coded column as many
    equal bins as it has values, else ``bins`` equal bins; infinities are not binned and never
    integer-coded."""
    value = column(feature_name)
    finite, finite_value = _finite_parts(value, type_name)
    if type_name in INTEGRAL_TYPE_NAMES:
        whole = F.lit(True)
    else:
        whole = finite & ((value % F.lit(1)) == F.lit(0))
    summary = _coding_summary(feature_df, value, finite_value, whole)
    low, high = summary["low"], summary["high"]
    if low is None:
        # No finite value to place bins between.
        return [[], []]
    # Integer-coded: every value whole (no infinity, no fraction), at most 100 of them.
    value_count = summary["whole_values"]
    is_encoded = summary["whole"] == 1 and value_count <= _MOST_CODED_VALUES
    bin_count = value_count if is_encoded else bins

    if low == high:
        # Equal bounds leave width_bucket without a bucket: every value is in the first one.
        counts = [summary["finite_rows"]] + [0] * (bin_count - 1)
    else:
        if not (isinstance(low, Decimal) or finite_sized(_float_edges(low, high, bin_count), distinct=False)):
            # A range wider than a double holds: its bins have no finite width.
            raise unsizable_bins(f"the data range of column {feature_name!r}", bin_count, str(low), str(high))
        counts = _rows_per_bin(feature_df, finite_value, low, high, bin_count)
    return [_bin_labels(low, high, bin_count, is_encoded), counts]


def _finite_parts(value: Column, type_name: str) -> Tuple[Column, Column]:
    """Whether the value (never NaN here) is finite, and the value where it is, else null."""
    if type_name in FLOATING_TYPE_NAMES:
        finite = (value != F.lit(math.inf)) & (value != F.lit(-math.inf))
        return finite, F.when(finite, value)
    return F.lit(True), value


def _coding_summary(
    feature_df: DataFrame, value: Column, finite_value: Column, whole: Column
) -> Dict[str, Any]:
    """In one job, what decides the coding and gives the bounds: the finite extremes and rows,
    whether every value is whole, and the number of distinct whole values (compared as
    distinct() compares them).

    One aggregate, where the rows are read, gives all but the distinct count; beside it, only
    the whole values are shuffled and counted, so a continuous column, whose values are nearly
    all fractions, is read without a shuffle of its values. The whole values are spread by
    their hash before they are grouped: grouped where they are read, a task of a large
    partition of an id-like column would hold (and spill) a group for nearly every value it
    reads, which a small executor heap does not survive.
    """
    values = feature_df.select(value.alias("value"), finite_value.alias("finite_value"), whole.alias("whole"))
    totals = values.agg(
        F.lit(0).alias("part"),
        F.min("finite_value").alias("low"),
        F.max("finite_value").alias("high"),
        F.count("finite_value").alias("finite_rows"),
        F.min(F.when(F.col("whole"), F.lit(1)).otherwise(F.lit(0))).alias("whole"),
    )
    whole_values = (
        values.where(F.col("whole"))
        .select("value")
        .repartition("value")
        .distinct()
        .agg(F.lit(1).alias("part"), F.count(F.lit(1)).alias("whole_values"))
    )
    # The union of the two one-row aggregates is one job; each row names its part.
    parts = {row["part"]: row for row in totals.unionByName(whole_values, allowMissingColumns=True).collect()}
    summary = parts[0].asDict()
    summary["whole_values"] = parts[1]["whole_values"]
    return summary


def _rows_per_bin(
    feature_df: DataFrame, finite_value: Column, low: Any, high: Any, bin_count: int
) -> List[int]:
    """Rows per equal-width bin between ``low`` and ``high``; the maximum joins the last bin.

    The bounds are the column's own extremes, bound as literals of their very values; a decimal
    column, and integers beyond what doubles hold, are binned on their exact values.
    """
    bucket = exact_bucket(finite_value, low, high, bin_count)
    if bucket is None:
        bucket = F.width_bucket(finite_value, F.lit(low), F.lit(high), F.lit(bin_count))
    return with_maximum_in_last_bin(bucket_number_counts(feature_df, bucket, bin_count + 1))


def _exact_decimal_bucket(value: Column, low: Decimal, high: Decimal, bin_count: int) -> Column:
    """The number that ``width_bucket`` gives a decimal between ``low`` and ``high``, worked out on
    the exact decimals rather than on doubles (which cannot tell apart two decimals of more than
    about 16 digits).

    A value is past the i-th edge, low + i (high - low) / bin_count, exactly when it is at least
    the smallest decimal of the column's scale that is not below that edge; the bucket number is
    one more than the number of such bounds that the value reaches (the last bound is ``high``).
    """
    # The bounds are finite decimals, whose exponents are whole numbers.
    exponent = min(cast(int, low.as_tuple().exponent), cast(int, high.as_tuple().exponent), 0)
    kind = T.DecimalType(MOST_DECIMAL_DIGITS, -exponent)
    exact_low, exact_width = Fraction(low), Fraction(high) - Fraction(low)
    edges = [exact_low + i * exact_width / bin_count for i in range(1, bin_count + 1)]
    return _bucket_of_bounds(value, [least_at_or_above(edge, kind) for edge in edges], kind)


def _bucket_of_bounds(value: Column, bounds: List[Any], bound_type: T.DataType) -> Column:
    """One more than the number of ``bounds`` (ascending, exact numbers that ``bound_type``
    holds) that the value reaches; null for null."""
    return F.when(value.isNotNull(), F.lit(1) + bounds_reached(value, bounds, bound_type))


def bounds_reached(value: Column, bounds: List[Any], bound_type: T.DataType) -> Column:
    """The number of ``bounds`` (ascending, exact numbers that ``bound_type`` holds) at or below
    the value. Each bound is compared as a value of ``bound_type`` (a decimal bound as a literal
    of that very type, so no comparison widens the column past it)."""
    if len(bounds) > MOST_BOUNDS_IN_A_TREE:
        # Plain digits (a double by its shortest text), which Spark reads exactly.
        text = "[" + ",".join(_json_number(b) for b in bounds) + "]"
        return count_reached_in_array(value, text, bound_type, len(bounds))
    if isinstance(bound_type, T.DecimalType):
        return count_at_or_below(value, [F.lit(bound).cast(bound_type) for bound in bounds])
    return count_at_or_below(value, bounds)


def _json_number(bound: Any) -> str:
    if _is_whole(bound):
        return str(bound)
    if isinstance(bound, float):
        return repr(bound)
    return format(bound, "f")


def _bin_labels(low: Any, high: Any, bin_count: int, is_encoded: bool) -> List[str]:
    """The labels of the bins between ``low`` and ``high``: of an integer-coded column its values
    (bin 0 by its lower edge, the others by their midpoints), else the edges to two places."""
    if isinstance(low, Decimal):
        return _exact_decimal_labels(low, high, bin_count, is_encoded)
    if is_encoded and _is_whole(low) and not _doubles_bucket_exactly(low, high, bin_count):
        # Whole numbers beyond what doubles hold: labelled by their exact values, as counted.
        return _exact_decimal_labels(Decimal(low), Decimal(high), bin_count, is_encoded)
    edges = _float_edges(low, high, bin_count)
    if is_encoded:
        labels = [str(round(edges[0]))]
        labels += [str(round(edges[i] + (edges[i + 1] - edges[i]) / 2)) for i in range(1, bin_count)]
        return labels
    return [str(round(edge, 2)) for edge in edges]


def _float_edges(low: Any, high: Any, bin_count: int) -> List[Any]:
    """The edges of ``bin_count`` equal bins from ``low`` to ``high`` in the bounds' own arithmetic."""
    step = (high - low) / bin_count
    return [low + (i * step) for i in range(bin_count + 1)]


def _exact_decimal_labels(low: Decimal, high: Decimal, bin_count: int, is_encoded: bool) -> List[str]:
    """The bin labels of a decimal column, exact for every decimal Spark holds.

    Each edge (or midpoint) is one division of exact decimals, worked out to so many digits
    that rounding it gives what rounding the exact value gives: a tie is a terminating
    decimal, which the division reaches exactly, and any other value lies further from a
    rounding boundary than the digits carried.
    """
    digits = max(len(low.as_tuple().digits), len(high.as_tuple().digits))
    with localcontext(_decimal_context(digits + 2 * len(str(2 * bin_count)) + 40)):
        width = high - low
        if is_encoded:
            # Bin 0 by its lower edge, the others by their midpoints, to whole numbers.
            halves = 2 * bin_count
            labels = [str(round(low))]
            labels += [str(round((low * halves + (2 * i + 1) * width) / halves)) for i in range(1, bin_count)]
            return labels
        return [str(round((low * bin_count + i * width) / bin_count, 2)) for i in range(bin_count + 1)]


def value_count_histogram(feature_df: DataFrame, feature_name: str) -> tuple:
    """Each value as text with its number of rows, the most frequent first and values of equal
    counts in ascending order of value (``ascending``)."""
    # Fixed names for the two columns, so that a column called "count" is no trouble. The
    # grouped rows are sorted in one partition within the job that collects them, which saves
    # Spark the sampling job of a global sort, and gives one order however the rows are
    # partitioned.
    value = column(feature_name)
    data_type = feature_df.select(value).schema[0].dataType
    counted = feature_df.groupBy(value.alias("value")).agg(F.count(F.lit(1)).alias("count"))
    in_order = counted.coalesce(1).sortWithinPartitions(
        F.col("count").desc(), *ascending(F.col("value"), data_type)
    )
    # pandas is untyped here: pyspark's annotations of toPandas name a class it cannot see.
    binned_data = cast(Any, in_order.toPandas())
    values = [str(v) for v in binned_data["value"]]
    counts = [int(c) for c in binned_data["count"]]
    return values, counts
