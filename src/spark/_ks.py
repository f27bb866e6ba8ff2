"""The two-sample Kolmogorov-Smirnov test's cumulative distributions, computed in Spark.

The samples' non-missing values are pooled in one frame and bucketed by percentiles
of a random share of the pooled numbers (values of other types make one bucket); each
bucket is sorted and cumulated by itself in a Python worker and placed by the counts
of the buckets below it. ``_cumulated_buckets`` gives each distinct value's cumulative
counts (the CDF table), ``_largest_differences`` the extremes of the difference of two
samples' cumulative counts (the statistic), both counted exactly in whole numbers.
"""

from collections import Counter
from decimal import Decimal
from typing import Any, Callable, List, Optional, Sequence, Tuple, Union, cast

import numpy as np
import pandas as pd
from pyspark.sql import Column, Row
from pyspark.sql import functions as F
from pyspark.sql import types as T
from pyspark.sql.dataframe import DataFrame as SparkDataframe

from ._columns import count_at_or_below, ordered_kind
from ._names import column
from ._types import LONG_RANGE, WHOLE_DECIMAL, common_number_type
from ._work_columns import _BUCKET, _DRAW, _SAMPLE, _TARGET, _VALUE, _WEIGHT

# The cumulative distributions are formed per bucket, a range of values: the
# buckets are bounded by percentiles of the pooled values, so each holds a like
# share of them, and each is cumulated by itself in parallel, starting from the
# counts of all the buckets below it. More buckets spread the work further but
# lengthen the expression that finds a value's bucket: with about a hundred
# bounds, the code Spark generates for it grows past what the JVM compiles, and
# runs many times slower.
_MOST_BUCKETS = 64
# The bounds are percentiles of a random sample of this share of the values: as
# good for placing the bounds as all of them, at a fraction of the cost of the
# percentile sketch.
_BOUND_SAMPLE_SHARE = 1 / 64

_MICROS_PER_DAY = 86_400_000_000


def _ordinal(value: Column, data_type: T.DataType) -> Optional[Column]:
    # Dates and timestamps as whole numbers in their order (days or microseconds since
    # the epoch), or None for any other type.
    #
    # pandas holds timestamps in nanoseconds, which do not reach the years that Spark
    # does (a placeholder such as 9999-12-31 is common), so none is handed to it as a
    # timestamp. A timestamp without time zone is taken apart field by field, which
    # reads no time zone: through the session's zone, local times that a clock change
    # skips would meet the hour after them.
    if isinstance(data_type, T.DateType):
        return F.unix_date(value)
    if isinstance(data_type, T.TimestampType):
        return F.unix_micros(value)
    if isinstance(data_type, T.TimestampNTZType):
        return (
            F.unix_date(F.to_date(value)).cast("long") * F.lit(_MICROS_PER_DAY)
            + F.hour(value).cast("long") * F.lit(3_600_000_000)
            + F.minute(value).cast("long") * F.lit(60_000_000)
            + (F.date_part(F.lit("SECOND"), value) * F.lit(1_000_000)).cast("long")
        )
    return None


def _from_ordinal(value: Column, data_type: T.DataType) -> Column:
    # The date or timestamp that _ordinal turned into ``value``.
    if isinstance(data_type, T.DateType):
        return F.date_from_unix_date(value)
    if isinstance(data_type, T.TimestampType):
        return F.timestamp_micros(value)
    within_day = F.pmod(value, F.lit(_MICROS_PER_DAY))
    # The difference is a whole number of days, exact as a double.
    day = ((value - within_day) / F.lit(_MICROS_PER_DAY)).cast("int")
    seconds = (within_day.cast(T.DecimalType(18, 0)) / F.lit(1_000_000)).cast(T.DecimalType(18, 6))
    return F.date_from_unix_date(day).cast(T.TimestampNTZType()) + F.make_dt_interval(
        F.lit(0), F.lit(0), F.lit(0), seconds
    )


def _category_of(data_type: T.DataType, name: str, parameter: str) -> Optional[str]:
    # The category of the values of a sample's column, as ordered_kind names it (None for
    # a column of nulls only); a column whose values cannot be ordered is refused. Spark
    # orders the values of each category, and so does the sort in the Python workers (maps,
    # structs and arrays reach it as dictionaries and arrays, which Python does not order).
    # Samples are compared only within one category.
    if isinstance(data_type, T.NullType):
        return None
    category = ordered_kind(data_type)
    if category is not None:
        return category
    raise TypeError(
        f"The values of column {name!r} of {parameter} cannot be ordered: its type is"
        f" {data_type.simpleString()}; the test compares numbers, texts, booleans, binaries,"
        " dates and timestamps, or day-time intervals"
    )


def _common_type(types: Sequence[T.DataType], name: str, parameters: Sequence[str]) -> Optional[T.DataType]:
    # The type that the samples' values are compared in, or None to compare them as they
    # come (one type, or types that Spark's union joins exactly, whatever the ANSI setting).
    #
    # Samples of different categories (numbers against texts, dates against numbers ...) are
    # refused, and so are decimals that no one decimal holds.
    categories = [_category_of(t, name, parameter) for t, parameter in zip(types, parameters, strict=True)]
    if len(types) < 2 or types[0] == types[1] or None in categories:
        return None
    first, second = types
    if categories[0] == categories[1] == "numbers":
        common = common_number_type(first, second)
        if common is not None:
            return common
    elif categories[0] == categories[1]:
        return None
    raise TypeError(
        f"The samples of column {name!r} cannot be compared exactly: in {parameters[0]} it is of type"
        f" {first.simpleString()}, in {parameters[1]} of type {second.simpleString()}; cast both to"
        " one type first"
    )


def _pooled(frames: Sequence[SparkDataframe], parameters: Sequence[str]) -> SparkDataframe:
    # The non-missing values of each one-column frame, tagged with the frame's number;
    # dates and timestamps as their ordinals. Samples whose values cannot be compared
    # are refused before any Spark job.
    name = frames[0].columns[0]
    common = _common_type([frame.schema[0].dataType for frame in frames], name, parameters)
    pooled: Optional[SparkDataframe] = None
    for number, frame in enumerate(frames):
        value = column(frame.columns[0])
        if common is not None:
            value = value.cast(common)
        # Renamed before na.drop, which cannot resolve names with dots.
        values = frame.select(value.alias(_VALUE)).na.drop()
        values = values.select(_VALUE, F.lit(number).alias(_SAMPLE))
        pooled = values if pooled is None else pooled.union(values)
    pooled = cast(SparkDataframe, pooled)  # there is at least one frame
    # Converted once the samples are united, so a date meets a timestamp as a timestamp.
    ordinal = _ordinal(column(_VALUE), pooled.schema[_VALUE].dataType)
    if ordinal is not None:
        pooled = pooled.select(ordinal.alias(_VALUE), _SAMPLE)
    return pooled


def _sizes_and_bounds(pooled: SparkDataframe, n_samples: int):
    # Each sample's number of values, the bucket bounds and the heavy values, in one job.
    #
    # A value that is two bounds or more holds a bucket's share of the sample or
    # more; its rows are counted apart (see _cumulated_buckets). Percentiles take
    # numbers only: values of other types are cumulated in one bucket.
    sizes = [F.count(F.when(column(_SAMPLE) == number, True)) for number in range(n_samples)]
    splittable = isinstance(pooled.schema[_VALUE].dataType, T.NumericType)
    bounds = []
    if splittable:
        sampled = F.when(column(_DRAW) < _BOUND_SAMPLE_SHARE, column(_VALUE))
        bounds = [F.percentile_approx(sampled, [k / _MOST_BUCKETS for k in range(1, _MOST_BUCKETS)])]
    row = cast(Row, pooled.withColumn(_DRAW, F.rand(0)).agg(*sizes, *bounds).first())  # one row
    # A percentile of wide decimals that its double rounds past the decimal's range comes
    # back as null: it bounds nothing.
    found = [value for value in (row[n_samples] if splittable else None) or [] if value is not None]
    heavy = sorted({value for value, times in Counter(found).items() if times > 1})
    return list(row[:n_samples]), sorted(set(found)), heavy


def _bucketed_rows(
    pooled: SparkDataframe, bounds: Sequence[Any], heavy: Sequence[Any]
) -> Tuple[SparkDataframe, SparkDataframe]:
    # The pooled values with their bucket, and the rows that reach their bucket's task.
    #
    # Spark's hash aggregation of nearly distinct values, before or after the shuffle,
    # costs more than all the rest of the test, so the rows reach their bucket's task
    # one by one, except those of the ``heavy`` values, which Spark counts first: all
    # the rows of one value go to one bucket, and a task holds its bucket in memory.
    # A row stands for _WEIGHT values of one sample; without heavy values there is no
    # such column, and each row is one value.
    bucketed = pooled.select(count_at_or_below(column(_VALUE), bounds).alias(_BUCKET), _VALUE, _SAMPLE)
    one_by_one: List[Union[str, Column]] = [_BUCKET, _VALUE, column(_SAMPLE).cast("byte").alias(_SAMPLE)]
    if not heavy:
        return bucketed, bucketed.select(*one_by_one)
    is_heavy = column(_VALUE).isin(heavy)
    rows = (
        bucketed.where(~is_heavy)
        .select(*one_by_one, F.lit(1).cast("long").alias(_WEIGHT))
        .union(
            bucketed.where(is_heavy)
            .groupBy(_BUCKET, _VALUE, column(_SAMPLE).cast("byte").alias(_SAMPLE))
            .agg(F.count(F.lit(1)).alias(_WEIGHT))
        )
    )
    return bucketed, rows


def _in_order(bucket: pd.DataFrame):
    # A bucket's rows in ascending order of value: the values, the positions where each
    # distinct value starts, and the rows' samples and weights (None when each row is one value).
    #
    # The order among equal values does not matter, so the sort need not be stable.
    values = bucket[_VALUE].to_numpy()
    order = np.argsort(values)
    values = values[order]
    starts = np.flatnonzero(np.concatenate([[True], values[1:] != values[:-1]]))
    samples = bucket[_SAMPLE].to_numpy()[order]
    weights = bucket[_WEIGHT].to_numpy()[order] if _WEIGHT in bucket.columns else None
    return values, starts, samples, weights


def _cumulated_buckets(
    pooled: SparkDataframe,
    n_samples: int,
    bounds: Sequence[Any],
    heavy: Sequence[Any],
    per_bucket: Callable[..., pd.DataFrame],
    schema: T.StructType,
) -> SparkDataframe:
    # ``per_bucket`` applied to the cumulative counts of each bucket of the pooled values.
    #
    # The values are bucketed by ``bounds``, and each sample's values are totalled per
    # bucket; from those totals every bucket gets its offsets, each sample's number of
    # values in the buckets below it. Then each bucket's values and offsets meet in one
    # task, which counts each sample's values per distinct value and hands
    # ``per_bucket`` the bucket's distinct values in ascending order and, for each
    # sample, the number of its values at or below each of them.
    n_buckets = len(bounds) + 1
    numbers = range(n_samples)
    bucketed, rows = _bucketed_rows(pooled, bounds, heavy)
    counted = [F.count(F.when(column(_SAMPLE) == number, True)).alias(f"c{number}") for number in numbers]
    totals = bucketed.groupBy(_BUCKET).agg(*counted)
    below = column(_BUCKET) < column(_TARGET)
    offsets = (
        totals.select(F.explode(F.sequence(F.lit(0), F.lit(n_buckets - 1))).alias(_TARGET), "*")
        .groupBy(_TARGET)
        .agg(
            *[
                F.sum(F.when(below, column(f"c{number}")).otherwise(0)).alias(f"o{number}")
                for number in numbers
            ]
        )
    )

    def cumulate(bucket, bucket_offsets):
        if bucket.empty:  # a bucket below which values lie, but none in it
            return pd.DataFrame({i: [] for i in range(len(schema.fields))})
        values, starts, samples, weights = _in_order(bucket)
        distinct = values[starts]
        if distinct.dtype.kind == "f":
            distinct = distinct + 0.0  # -0.0 and 0.0 are one value, shown as 0.0
        cumulative = []
        for number in numbers:
            mine = samples == number
            counted = mine if weights is None else np.where(mine, weights, 0)
            at_or_below = np.cumsum(np.add.reduceat(counted.astype(np.int64), starts))
            cumulative.append(int(bucket_offsets[f"o{number}"].iloc[0]) + at_or_below)
        return per_bucket(distinct, cumulative)

    return rows.groupBy(_BUCKET).cogroup(offsets.groupBy(_TARGET)).applyInPandas(cumulate, schema)


_INT64_PRODUCTS = LONG_RANGE.stop


def _largest_differences(
    pooled: SparkDataframe, bounds: Sequence[Any], heavy: Sequence[Any], m: int, n: int
) -> Tuple[int, int]:
    # The largest and the smallest of c1 * n - c2 * m over the pooled values, where c1 and
    # c2 are the numbers of the first and the second sample's values at or below a value.
    #
    # Each bucket's task sorts the bucket's values and takes the extremes of its own part
    # of that difference, counting from the bucket's first value; it also totals each
    # sample's values in the bucket. At a value of a bucket, the whole difference is that
    # part plus o1 * n - o2 * m, for the numbers o1 and o2 of each sample's values in the
    # buckets below it, the same throughout the bucket: so the driver finds the offsets
    # from the buckets' totals, in bucket order, and adds them to each bucket's extremes.
    # Everything is counted in whole numbers, exactly.
    #
    # Each running difference lies within m * n of 0, so 64-bit integers hold them
    # unless m * n reaches 2**63; then Python's integers do.
    in_int64 = m * n < _INT64_PRODUCTS
    _, rows = _bucketed_rows(pooled, bounds, heavy)

    def extremes(bucket):
        _, starts, samples, weights = _in_order(bucket)
        first = samples == 0
        if weights is None:
            weights = np.ones(len(samples), dtype=np.int64)
        if not in_int64:
            weights = weights.astype(object)
        # Each value of the first sample raises the difference by n, each of the second lowers it by m.
        running = np.cumsum(np.where(first, weights * n, weights * -m))
        # The difference at each distinct value: at its last row.
        at_values = running[np.append(starts[1:] - 1, len(running) - 1)]
        first_total = int(weights[first].sum())
        return pd.DataFrame(
            {
                0: [int(bucket[_BUCKET].iloc[0])],
                1: [first_total],
                2: [int(weights.sum()) - first_total],
                3: [Decimal(int(at_values.max()))],
                4: [Decimal(int(at_values.min()))],
            }
        )

    schema = T.StructType(
        [
            T.StructField(_BUCKET, T.IntegerType()),
            T.StructField("first", T.LongType()),
            T.StructField("second", T.LongType()),
            T.StructField("largest", WHOLE_DECIMAL),
            T.StructField("smallest", WHOLE_DECIMAL),
        ]
    )
    buckets = sorted(rows.groupBy(_BUCKET).applyInPandas(extremes, schema).collect())
    # At the largest pooled value both functions are 1 and the difference is 0, so
    # 0 is no more than the largest and no less than the smallest.
    largest = smallest = below_first = below_second = 0
    for _, first, second, bucket_largest, bucket_smallest in buckets:
        offset = below_first * n - below_second * m
        largest = max(largest, offset + int(bucket_largest))
        smallest = min(smallest, offset + int(bucket_smallest))
        below_first += first
        below_second += second
    return largest, smallest
