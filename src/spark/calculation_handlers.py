"""Distribution comparisons of Spark DataFrames, computed in Spark.

``spark_histogram_handler`` gives the histograms of an expected and a new
distribution of a column over common bins or categories, and ``spark_ks_2samp``
the two-sample Kolmogorov-Smirnov test. Importing the module registers the test
with ``morvik`` as the calculation "ks_2samp"; the ``spark`` package registers
the histogram handler for Spark DataFrames.
"""

from collections import Counter
from typing import Any, List, Optional, Sequence, Tuple, cast

import numpy as np
import scipy as sp

from morvik.calculation_handlers import proxy_calculation_for_type

# isort: split
# The module's surface binds these names; they stay bound here whatever the code below uses.
from pyspark.sql.dataframe import DataFrame as SparkDataframe
from pyspark.sql.functions import abs as spark_abs  # noqa: F401
from pyspark.sql.functions import col, count, cume_dist, last, percentile_approx  # noqa: F401
from pyspark.sql.functions import max as spark_max  # noqa: F401
from pyspark.sql.functions import min as spark_min  # noqa: F401
from pyspark.sql.window import Window  # noqa: F401

from .utils import computeNumericHistogram2  # noqa: F401

# isort: split
from decimal import ROUND_HALF_EVEN, Decimal, localcontext
from fractions import Fraction

import pandas as pd
from pyspark.sql import Column, Row
from pyspark.sql import functions as F
from pyspark.sql import types as T

from ._checks import exact_number, require_bin_count, require_dataframe, require_edges
from ._columns import ascending, finite_or_null, is_floating, missing_as_null
from ._histograms import bounds_reached, finite_sized, unsizable_bins
from ._ks import _cumulated_buckets, _from_ordinal, _largest_differences, _ordinal, _pooled, _sizes_and_bounds
from ._names import column
from ._types import LONG_RANGE, exact_kind, greatest_at_or_below, least_at_or_above
from ._work_columns import _BUCKET, _FIRST, _FRACTION, _SAMPLE, _SECOND, _VALUE, _WEIGHT


def _bins_for_row_count(n: int) -> int:
    # Sturges' rule, at least 10 bins; a union without rows also gets 10 bins.
    if n <= 0:
        return 10
    return max(10, int(np.rint(1 + 3.322 * np.log10(n))))


# Spark counts rows in a long, so no row count gives more bins than this.
_MOST_BINS_FOR_A_COUNT = _bins_for_row_count(LONG_RANGE[-1])


# --- the values and the edges in one kind of number --------------------------------------
#
# Each frame's values are compared with the edges in a kind of number that holds them
# exactly: whole numbers (booleans as 0 and 1) as longs, decimals in their own type, floats
# and doubles as doubles. An edge is turned into that kind without changing any comparison:
# a value reaches an edge (edge <= value) exactly when it reaches the least value of the kind
# at or above the edge, and lies at or below an edge exactly when it lies at or below the
# greatest value of the kind at or below it. Two edges may so become one value, which leaves
# the bin between them empty, as it is: no value of the kind lies in it.


def _in_kind(edge: Any, kind: T.DataType, up: bool) -> Any:
    # The least value of ``kind`` at or above ``edge`` (``up``), or the greatest at or below
    # it; None where the kind has no such value. A long or a decimal beyond every value of
    # its type is its type's extreme: minus infinity, say, is reached by every long.
    if isinstance(kind, T.DoubleType) and isinstance(edge, float):
        # A float is a double already (-0.0 too).
        return float(edge)
    exact = exact_number(edge)
    return least_at_or_above(exact, kind) if up else greatest_at_or_below(exact, kind)


def _nearest_decimal(value: float, kind: T.DecimalType) -> Decimal:
    # The decimal of ``kind`` nearest the double ``value`` (a tie to the even last digit),
    # held within the type's range.
    greatest = Decimal(f"{10**kind.precision - 1}E-{kind.scale}")
    with localcontext() as context:
        # Room for every digit of a double's exact value at the type's scale.
        context.prec = 400 + kind.scale
        nearest = Decimal(value).quantize(Decimal(f"1E-{kind.scale}"), rounding=ROUND_HALF_EVEN)
    return max(-greatest, min(greatest, nearest))


def _literal(bound: Any, kind: T.DataType) -> Column:
    # A bound of ``kind`` as a literal of that very type, so no comparison widens the column.
    if isinstance(kind, T.DecimalType):
        return F.lit(bound).cast(kind)
    return F.lit(bound)


def scale_range(input, min, max):
    """Spread positions over a range, in place.

    Parameters
    ----------
    input : numpy.ndarray
        Positions (at least two distinct ones); changed in place.
    min, max : float
        The range: the smallest position becomes ``min``, the largest ``max``.

    Returns
    -------
    list of float
        The scaled positions, in their order.

    Examples
    --------
    >>> import numpy as np
    >>> from spark.calculation_handlers import scale_range
    >>> scale_range(np.array([0.0, 50.0, 100.0]), 2.0, 4.0)
    [2.0, 3.0, 4.0]
    """
    input += -(np.min(input))
    input *= (max - min) / np.max(input)
    input += min
    return [float(position) for position in input]


def _numeric_values(
    df: SparkDataframe, column_name: str, parameter: str
) -> Tuple[SparkDataframe, T.DataType]:
    # The compared column alone, in the kind that holds its values exactly (exact_kind), and
    # that kind, known here without asking Spark for the schema again; a column of any other
    # type is refused, before any Spark job, with what to do instead.
    value = column(column_name)
    data_type = df.select(value).schema[0].dataType
    if not isinstance(data_type, (T.NumericType, T.BooleanType)):
        raise TypeError(
            f"The numeric comparison needs a numeric column, but column {column_name!r} of {parameter}"
            f" is of type {data_type.simpleString()}: pass is_categorical=True to compare its values"
            " as categories"
        )
    kind = exact_kind(data_type)
    return df.select(value.cast(kind).alias(_VALUE)), kind


def _bin_and_inside(kind: T.DataType, edges: List[Any]) -> Tuple[Column, Column]:
    # The bin of a value of ``kind`` in the column _VALUE, and whether it lies inside
    # ``edges``, each edge turned into the values' kind.
    #
    # NaN reads as null (Spark orders it above every number, infinity included); an infinite
    # first or last edge takes in the infinity of its sign.
    value = missing_as_null(T.StructField(_VALUE, kind))
    low = _in_kind(edges[0], kind, up=True)
    high = _in_kind(edges[-1], kind, up=False)
    # An inner edge that no value reaches counts for none; such edges come last.
    inner = [bound for bound in (_in_kind(edge, kind, up=True) for edge in edges[1:-1]) if bound is not None]
    if low is None or high is None:
        inside = F.lit(False)
    else:
        inside = (_literal(low, kind) <= value) & (value <= _literal(high, kind))
    return bounds_reached(value, inner, kind), inside


def _histograms(
    expected: SparkDataframe, new: SparkDataframe, kinds: List[T.DataType], edges: List[Any]
) -> Tuple[List[int], List[int]]:
    # Counts of both frames' values in the bins between ``edges``, in one pass over the two.
    #
    # As numpy.histogram counts: bin i holds edges[i] <= value < edges[i + 1], and the
    # last bin also holds the values equal to the last edge. Each frame is compared in its
    # own kind, so the two may differ in type; frames of one kind are united first and
    # binned by one expression, whose every literal costs a call into the JVM to build.
    frames = [
        values.select(_VALUE, F.lit(sample).alias(_SAMPLE)) for sample, values in enumerate((expected, new))
    ]
    if kinds[0] == kinds[1]:
        bucket, inside = _bin_and_inside(kinds[0], edges)
        binned = frames[0].union(frames[1]).where(inside).select(bucket.alias(_BUCKET), _SAMPLE)
    else:
        sides = []
        for values, kind in zip(frames, kinds, strict=True):
            bucket, inside = _bin_and_inside(kind, edges)
            sides.append(values.where(inside).select(bucket.alias(_BUCKET), _SAMPLE))
        binned = sides[0].union(sides[1])
    bins = (
        binned.groupBy(_BUCKET)
        .agg(
            F.count(F.when(column(_SAMPLE) == 0, True)).alias("expected"),
            F.count(F.when(column(_SAMPLE) == 1, True)).alias("new"),
        )
        .collect()
    )
    expected_counts = [0] * (len(edges) - 1)
    new_counts = [0] * (len(edges) - 1)
    for row in bins:
        expected_counts[row[_BUCKET]] = row["expected"]
        new_counts[row[_BUCKET]] = row["new"]
    return expected_counts, new_counts


def _pooled_values(
    expected: SparkDataframe, new: SparkDataframe, kinds: List[T.DataType]
) -> Tuple[SparkDataframe, List[str], List[T.DataType]]:
    # The union of both frames' values, the names of its value columns and their kinds: one
    # column where the two frames' values are of one kind, else a column of each frame's
    # values in their own kind (null in the other frame's rows), which no common type could
    # hold exactly.
    first, second = kinds
    if first == second:
        return expected.union(new), [_VALUE], [first]
    pooled = expected.select(column(_VALUE).alias(_FIRST), F.lit(None).cast(second).alias(_SECOND)).union(
        new.select(F.lit(None).cast(first).alias(_FIRST), column(_VALUE).alias(_SECOND))
    )
    return pooled, [_FIRST, _SECOND], [first, second]


def _within(low: Any, inner: List[Any], high: Any) -> List[Any]:
    # The edges from ``low`` to ``high``, the least and the greatest value themselves, so that
    # both lie in the bins. The inner edges, doubles, are held between the two: beyond what
    # doubles hold, the double of an extreme may lie past it.
    return [low] + [low if edge < low else high if edge > high else edge for edge in inner] + [high]


def _numeric_edges(
    expected: SparkDataframe,
    new: SparkDataframe,
    value_kinds: List[T.DataType],
    number_of_bins: Optional[int],
    bucket_type: str,
    count_rows: bool,
    column_name: str,
) -> Optional[List[Any]]:
    # The bin edges over the union of both frames' values, or None when it has no finite value.
    #
    # The edges are doubles, but the first and the last of "bins" (and of "quantiles" over
    # whole numbers or decimals) are the least and the greatest value themselves, exactly.
    # Decimals that meet no doubles (alone, or beside whole numbers) are binned on exact edges:
    # for "bins" those of exact arithmetic; for "quantiles" over one decimal type the
    # percentiles as decimals of its scale, as Spark gives the percentiles of such a column
    # (the double of 0.1 lies above the decimal 0.10 that it stands for).
    combined, names, kinds = _pooled_values(expected, new, value_kinds)
    # Each value where it is a finite number, else null.
    finites = [finite_or_null(column(name), kind) for name, kind in zip(names, kinds, strict=True)]
    # Percentiles are taken of doubles; those of doubles reach the extremes themselves.
    exact_ends = not all(is_floating(kind) for kind in kinds)
    decimal_edges = not any(is_floating(kind) for kind in kinds) and any(
        isinstance(kind, T.DecimalType) for kind in kinds
    )
    aggregates = []
    if count_rows:
        aggregates.append(F.count(F.lit(1)).alias("rows"))
    extremes = bucket_type == "bins" or (bucket_type == "quantiles" and exact_ends)
    if extremes:
        for i, finite in enumerate(finites):
            # The double of an extreme is the extreme of the doubles, as Spark casts them.
            aggregates += [F.min(finite).alias(f"min{i}"), F.max(finite).alias(f"max{i}")]
            aggregates += [F.min(finite).cast("double").alias(f"fmin{i}")]
            aggregates += [F.max(finite).cast("double").alias(f"fmax{i}")]
    if bucket_type == "quantiles":
        # The levels depend on the number of bins, which may depend on the row count
        # found by this same aggregate: then the percentiles are taken at the levels
        # of every number of bins that a row count can give.
        candidates = [number_of_bins] if not count_rows else range(10, _MOST_BINS_FOR_A_COUNT + 1)
        levels = sorted({i / bins for bins in cast(Sequence[int], candidates) for i in range(bins + 1)})
        doubles = [finite.cast("double") for finite in finites]
        pooled = F.coalesce(*doubles) if len(doubles) > 1 else doubles[0]
        aggregates.append(F.percentile_approx(pooled, levels).alias("percentiles"))
    # A global aggregate gives one row; without aggregates nothing is read of it.
    row = cast(Row, combined.agg(*aggregates).first() if aggregates else None)

    # The caller gives the number of bins where the rows are not counted.
    num_bins = _bins_for_row_count(row["rows"]) if count_rows else cast(int, number_of_bins)
    positions = np.arange(0, num_bins + 1) / num_bins * 100
    if bucket_type not in ("bins", "quantiles"):
        return [float(position) for position in positions]
    # The frames that have a finite value, when the extremes were taken.
    found = [i for i in range(len(names)) if row[f"min{i}"] is not None] if extremes else []
    low: Any = min(row[f"min{i}"] for i in found) if found else None
    high: Any = max(row[f"max{i}"] for i in found) if found else None
    if bucket_type == "bins":
        if low is None:
            return None
        if decimal_edges:
            width = Fraction(high) - Fraction(low)
            return [low] + [Fraction(low) + width * i / num_bins for i in range(1, num_bins)] + [high]
        float_low = min(row[f"fmin{i}"] for i in found)
        float_high = max(row[f"fmax{i}"] for i in found)
        # A range wider than a double holds gives bins of no finite width (and NaN edges).
        with np.errstate(over="ignore", invalid="ignore"):
            edges = scale_range(positions, float_low, float_high)
        if not finite_sized(edges, distinct=False):
            raise unsizable_bins(f"the data range of column {column_name!r}", num_bins, str(low), str(high))
        # The first and the last edge are the extremes themselves, whatever the rounding of
        # the scaling.
        return _within(low, [float(edge) for edge in edges[1:-1]], high)
    if row["percentiles"] is None:
        return None
    at_level = dict(zip(levels, row["percentiles"], strict=True))
    edges = [float(at_level[i / num_bins]) for i in range(num_bins + 1)]
    if not exact_ends:
        return edges
    inner: List[Any] = edges[1:-1]
    if decimal_edges and len(kinds) == 1:
        inner = [_nearest_decimal(edge, cast(T.DecimalType, kinds[0])) for edge in inner]
    return _within(low, inner, high)


def _fractions(counts: Sequence[int]) -> List[float]:
    total = np.sum(counts)
    return [float(fraction) for fraction in np.array(counts) / total] if total > 0 else []


# NaN is the one category that Spark groups NaN in, but each collected row brings
# a NaN object of its own, unequal to every other: all of them are keyed by this one.
_NAN_CATEGORY = float("nan")


def _category(value: Any) -> Any:
    if isinstance(value, float) and value != value:
        return _NAN_CATEGORY
    return value


def _value_counts(df: SparkDataframe, column_name: str) -> Counter:
    # Each value of the column (null included) with its number of non-null rows, in ascending
    # order of value, nulls last. The grouped rows are sorted in one partition within the job
    # that collects them, so their order is the same however the rows are partitioned.
    value = column(column_name)
    data_type = df.select(value).schema[0].dataType
    counted = df.groupBy(value.alias(_VALUE)).agg(F.count(value).alias(_WEIGHT))
    rows = counted.coalesce(1).sortWithinPartitions(*ascending(column(_VALUE), data_type)).collect()
    return Counter({_category(key): times for key, times in rows})


def _categorical_fractions(
    expected_dist: SparkDataframe, new_dist: SparkDataframe, column_name: str
) -> Tuple[List[float], List[float]]:
    expected_values_counter = _value_counts(expected_dist, column_name)
    actual_values_counter = _value_counts(new_dist, column_name)
    expect_num_samples = sum(expected_values_counter.values())
    new_num_samples = sum(actual_values_counter.values())
    combined_counter = expected_values_counter + actual_values_counter
    for key in combined_counter:
        if key not in expected_values_counter:
            expected_values_counter[key] = 0
        if key not in actual_values_counter:
            actual_values_counter[key] = 0
    expected_percents = (
        [expected_values_counter[key] / expect_num_samples for key in combined_counter]
        if expect_num_samples > 0
        else []
    )
    new_percents = (
        [actual_values_counter[key] / new_num_samples for key in combined_counter]
        if new_num_samples > 0
        else []
    )
    return expected_percents, new_percents


def spark_histogram_handler(
    expected_dist: SparkDataframe,
    new_dist: SparkDataframe,
    number_of_bins: Optional[int] = None,
    bucket_type: str = "bins",
    is_categorical: bool = False,
    breakpoints: Optional[List[float]] = None,
    **kwargs,
) -> Tuple[List[float], List[float]]:
    """Histograms of an expected and a new distribution over common bins or categories.

    The first column of ``expected_dist`` is compared; ``new_dist`` is read through
    the same column name. Each histogram is given as fractions of its own frame's
    counted values, the two lists aligned entry by entry. The counting is done in
    Spark; only the counts come back. There are three ways to bin:

    - ``is_categorical=True``: one entry per value found in either frame: the
      expected frame's values first, then those only in the new one, each in
      ascending order of value (as Spark orders the frame's column: NaN above
      every number, texts by their code points, false before true, dates by
      time); nulls are not counted, NaN is one value, and so are -0.0 and 0.0.
    - ``breakpoints``: the given numbers are the bin edges, as ``numpy.histogram``
      takes them: bin i holds ``edges[i] <= value < edges[i + 1]`` and the last bin
      also its upper edge. ``number_of_bins`` and ``bucket_type`` are not read.
    - ``number_of_bins`` (when None, from the rows of both frames by Sturges' rule,
      at least 10) and ``bucket_type``: "bins" gives equal-width bins from the
      least to the greatest value of both frames, "quantiles" bins bounded by
      approximate percentiles of both frames' values, and any other text
      equal-width bins over 0 to 100.

    On the numeric ways the column must be numeric (booleans count as 0 and 1);
    nulls, NaN and values outside the edges are not counted. Each frame's values are
    compared with the edges exactly, in the column's own kind of number (whole numbers
    and decimals are not rounded to doubles), so the two frames may differ in type.
    The edges that "bins" and "quantiles" find are doubles, but for the first and the
    last, which are the least and the greatest value themselves; decimals that meet
    no float or double column are binned on exact edges ("quantiles" over one decimal
    type on its percentiles as decimals of its scale).

    Parameters
    ----------
    expected_dist, new_dist : pyspark.sql.DataFrame
        The two distributions; the compared column is the first of ``expected_dist``.
    number_of_bins : int, optional
        A positive number of bins.
    bucket_type : str, default "bins"
        "bins", "quantiles", or another text for bins over 0 to 100.
    is_categorical : bool, default False
        Compare values as categories; any true value does.
    breakpoints : list of float, optional
        At least two increasing bin edges, finite but for an open first edge (minus
        infinity) and an open last edge (plus infinity), which take in every number
        beyond. Any numbers (integers, floats, decimals, numpy scalars) are taken at
        their exact values: edges that increase still do when no double lies between
        them, and a bin that no value of the column's type can fall in stays empty.
    **kwargs
        Accepted and ignored.

    Returns
    -------
    tuple of (list of float, list of float)
        The expected and the new fractions. A frame with nothing counted gives an
        empty list; the other list is still computed.

    Raises
    ------
    TypeError
        If either distribution is not a Spark DataFrame, or, on the numeric ways,
        if the column is not numeric (pass ``is_categorical=True`` for such columns).
    ValueError
        On the numeric ways, if the ``breakpoints`` given are not increasing numbers,
        finite but for open ends, or, without them, if ``number_of_bins`` is not a
        positive integer; checked before any Spark job (what a way does not read is
        not checked).
        Also if "bins" would span a range wider than a double holds, where no bin has a
        finite width (numpy's "Too many bins"); found by the job that takes the least
        and the greatest value.

    Examples
    --------
    >>> from spark.calculation_handlers import spark_histogram_handler
    >>> expected = spark.createDataFrame([(0.0,), (1.0,), (9.0,)], "x double")
    >>> new = spark.createDataFrame([(8.0,), (10.0,)], "x double")
    >>> spark_histogram_handler(expected, new, breakpoints=[0, 5, 10])
    ([0.666..., 0.333...], [0.0, 1.0])
    >>> spark_histogram_handler(expected, new, number_of_bins=2)  # edges 0, 5, 10
    ([0.666..., 0.333...], [0.0, 1.0])
    >>> expected = spark.createDataFrame([("red",), ("red",)], "c string")
    >>> new = spark.createDataFrame([("red",), ("blue",)], "c string")
    >>> spark_histogram_handler(expected, new, is_categorical=True)  # red, then blue
    ([1.0, 0.0], [0.5, 0.5])
    """
    require_dataframe(expected_dist, "expected_dist")
    require_dataframe(new_dist, "new_dist")
    count_rows = number_of_bins is None and breakpoints is None
    column_name = expected_dist.schema[0].name
    if is_categorical:
        # The categorical fractions do not depend on the number of bins, so the
        # rows are not counted for it.
        return _categorical_fractions(expected_dist, new_dist, column_name)

    # The bins are checked before any Spark work: only what is read is checked.
    if breakpoints is not None:
        # Open ends (minus infinity first, plus infinity last) take in every number beyond.
        # The edges are taken as given: each frame compares its values with their exact values.
        edges = require_edges(breakpoints, "breakpoints")
    elif number_of_bins is not None:
        number_of_bins = require_bin_count(number_of_bins, "number_of_bins")
    expected, expected_kind = _numeric_values(expected_dist, column_name, "expected_dist")
    new, new_kind = _numeric_values(new_dist, column_name, "new_dist")
    kinds = [expected_kind, new_kind]
    if breakpoints is None:
        found = _numeric_edges(expected, new, kinds, number_of_bins, bucket_type, count_rows, column_name)
        if found is None:
            return [], []
        edges = found
    expected_counts, new_counts = _histograms(expected, new, kinds, edges)
    expected_percents_list = _fractions(expected_counts)
    actual_percents_list = _fractions(new_counts)
    return expected_percents_list, actual_percents_list


def _same_column_name(df: SparkDataframe, first: str, second: Any) -> bool:
    """Whether Spark resolves the two names to one column of ``df``'s session: equal texts, or
    texts equal but for case unless the session resolves names case-sensitively."""
    if first == second:
        return True
    if not isinstance(second, str) or first.lower() != second.lower():
        return False
    return str(df.sparkSession.conf.get("spark.sql.caseSensitive")).lower() != "true"


def get_cdf(df: SparkDataframe, col_name: str) -> SparkDataframe:
    """The empirical cumulative distribution of the first column of ``df``.

    Nulls (and NaN in float and double columns) are left out. One Spark job runs
    at the call to place the work (with adaptive query execution off; with it on, its
    shuffles are jobs of their own); the returned frame is computed when it is read.
    Reading it runs Python code in Spark's workers, which must be able to import this
    package, as for ``spark_ks_2samp`` (see ``PYSPARK_PYTHON``).

    Parameters
    ----------
    df : pyspark.sql.DataFrame
        The sample: its first column, of any ordered type.
    col_name : str
        The name of the column of fractions; not the value column's own (nor, unless
        the session resolves names case-sensitively, that name in another case).

    Returns
    -------
    pyspark.sql.DataFrame
        One row per distinct value, in ascending order of value (-0.0 and 0.0 are
        one value, 0.0): the value, under its column's name and type, and in
        ``col_name`` the share of the values at or below it (1.0 for the greatest).
        Its rows are gathered in one partition.

    Raises
    ------
    TypeError
        If ``df`` is not a Spark DataFrame, or if its values cannot be ordered (maps,
        structs, arrays ...); checked before any Spark job.
    ValueError
        If ``col_name`` names the value column, which the table could not tell from
        the fractions; checked before any Spark job.
    """
    require_dataframe(df, "df")
    name = df.schema[0].name
    if _same_column_name(df, name, col_name):
        raise ValueError(
            f"col_name {col_name!r} is the name of the value column of df: the fractions need a "
            "column name of their own"
        )
    data_type = df.schema[0].dataType
    pooled = _pooled([df.select(column(name))], ["df"])
    (n,), bounds, heavy = _sizes_and_bounds(pooled, 1)

    def fractions(values, cumulative):
        return pd.DataFrame({0: values, 1: cumulative[0] / n})

    schema = T.StructType(
        [T.StructField(_VALUE, pooled.schema[_VALUE].dataType), T.StructField(_FRACTION, T.DoubleType())]
    )
    # The buckets are cumulated in parallel and come back in an order of Spark's shuffle;
    # gathered in one partition and sorted there, the rows come in ascending order of value
    # however the sample is partitioned, within the job that reads them.
    cumulated = (
        _cumulated_buckets(pooled, 1, bounds, heavy, fractions, schema)
        .repartition(1)
        .sortWithinPartitions(_VALUE)
    )
    value = column(_VALUE)
    if _ordinal(value, data_type) is not None:
        value = _from_ordinal(value, data_type)
    return cumulated.select(value.alias(name), column(_FRACTION).alias(col_name))


@proxy_calculation_for_type("ks_2samp", SparkDataframe)
def spark_ks_2samp(df1: SparkDataframe, df2: SparkDataframe) -> Tuple[Optional[float], float]:
    """The two-sample Kolmogorov-Smirnov test of the first columns of two DataFrames.

    The statistic is the largest difference between the two empirical
    distribution functions, computed exactly in Spark over the samples' non-missing
    values (nulls, and NaN in float and double columns, are left out). The samples
    hold values of one kind, compared exactly whatever the ANSI setting: numbers,
    texts, booleans, binaries, dates and timestamps (a date meets a timestamp as
    one), or day-time intervals; a float or a double meets another number as a
    double, as numpy joins their arrays. The p-value is
    asymptotic: the Kolmogorov distribution's survival function
    (``scipy.stats.kstwobign.sf``) at ``(en + 0.12 + 0.11 / en) * D``, with
    ``en = sqrt(m * n / (m + n))`` for the sample sizes m and n. Part of the work
    runs in Spark's Python workers, which must be able to import this package.
    Registered with ``morvik`` as the calculation "ks_2samp".

    Parameters
    ----------
    df1, df2 : pyspark.sql.DataFrame
        The two samples, each its frame's first column; the first column of
        ``df2`` must have the name of that of ``df1``. Other columns are ignored.

    Returns
    -------
    tuple of (float or None, float)
        The statistic and the p-value. When exactly one sample has no value the
        statistic is None and the p-value 1.0.

    Raises
    ------
    TypeError
        If either sample is not a Spark DataFrame, if a sample's values cannot be
        ordered (maps, structs, arrays ...), or if the samples are of kinds that do
        not compare (numbers against texts, dates against numbers ...) or decimals
        that no one decimal holds (more than 38 digits together): cast them to one
        type first. Checked before any Spark job.
    pyspark.errors.AnalysisException
        If the first column of ``df2`` is not named as that of ``df1``; before any
        Spark job.
    ZeroDivisionError
        If neither sample has a value.

    Examples
    --------
    >>> from spark.calculation_handlers import spark_ks_2samp
    >>> first = spark.createDataFrame([(1.0,), (2.0,)], "x double")
    >>> second = spark.createDataFrame([(1.0,), (1.0,), (1.0,), (2.0,)], "x double")
    >>> spark_ks_2samp(first, second)  # the distributions differ most at 1.0: 0.5 against 0.75
    (0.25, 0.9998...)
    """
    require_dataframe(df1, "df1")
    require_dataframe(df2, "df2")
    name = df1.schema[0].name
    # The second sample is its frame's first column, read under the first one's name.
    pooled = _pooled(
        [df1.select(column(name)), df2.select(column(df2.schema[0].name)).select(column(name))],
        ["df1", "df2"],
    )
    (m, n), bounds, heavy = _sizes_and_bounds(pooled, 2)

    statistic: Optional[float] = None  # None while a sample has no value
    if m > 0 and n > 0:
        # The difference of the two empirical distribution functions at a pooled value,
        # c1 / m - c2 / n for the counts c1 and c2 at or below it, is (c1 * n - c2 * m) / (m * n):
        # the numerators are compared as whole numbers, and only the largest one is
        # divided, once, so the statistic is the exact difference correctly rounded.
        largest, smallest = _largest_differences(pooled, bounds, heavy, m, n)
        statistic = max(largest, -smallest) / (m * n)

    en = np.sqrt(m * n / float(m + n))
    try:
        # An empty sample makes en 0: 0.11 / en is then infinite, and the missing
        # statistic fails the product.
        with np.errstate(divide="ignore"):
            p_value = float(sp.stats.kstwobign.sf((en + 0.12 + 0.11 / en) * statistic))
    except Exception:
        p_value = 1.0
    return statistic, p_value
