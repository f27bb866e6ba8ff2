"""Aggregates over many columns at once, in one Spark job whatever the number of columns."""

import operator
from functools import reduce
from typing import List, Sequence

from pyspark.sql import Column, DataFrame
from pyspark.sql import functions as F
from pyspark.sql.types import DoubleType, FloatType, StructField

from spark._names import column

FLOATING_TYPE_NAMES = (FloatType().typeName(), DoubleType().typeName())


def missing_as_null(field: StructField) -> Column:
    """The field's column with NaN read as null: what dropna counts as missing."""
    value = column(field.name)
    if field.dataType.typeName() in FLOATING_TYPE_NAMES:
        return F.when(~F.isnan(value), value)
    return value


# Distinct (field, value) pairs de-duplicated by one task, at most: a bound that keeps a
# task's hash map (and what it spills) small on a small executor heap.
_PAIRS_PER_TASK = 1 << 22
# ... and no more partitions than this, past which the shuffle's bookkeeping of one block per
# map task and partition outweighs what smaller tasks save.
_MOST_PARTITIONS = 1 << 15


def distinct_counts(
    data: DataFrame, fields: Sequence[StructField], rows: int, count_missing: bool = False
) -> List[int]:
    """For each field, the number of distinct values of its column, all in one job.

    ``rows`` is the number of rows of ``data``, which sizes the work per task.
    Without ``count_missing`` only non-missing values count (nulls, and NaN in
    float and double columns, are left out, as dropna leaves them out); with it,
    a null counts as one value of its own, as it does among the distinct rows of
    a one-column selection.

    Each row becomes one (field number, value) pair per field, the value in a slot
    of its type (so the pairs stay as narrow as the number of types, not of
    fields); the distinct pairs are then counted per field number. Grouping
    compares values as drop_duplicates does. Unlike one ``count(DISTINCT ...)``
    per column, whose expansion holds a copy of every row per column, this
    stays within a small heap on wide frames.

    The pairs are spread by their hash before they are de-duplicated, over enough
    partitions that no task holds more than a few million of them: de-duplicating
    where the rows are read instead would leave a task of a large input partition
    to spill, and merge back, far more than its heap can hold.
    """
    if not fields:
        return []
    slot_types = list(dict.fromkeys(field.dataType for field in fields))
    pairs = []
    for i, field in enumerate(fields):
        value = column(field.name) if count_missing else missing_as_null(field)
        slots = [
            (value if field.dataType == slot_type else F.lit(None).cast(slot_type)).alias(f"v{j}")
            for j, slot_type in enumerate(slot_types)
        ]
        pairs.append(F.struct(F.lit(i).alias("i"), *slots))
    values = data.select(F.inline(F.array(*pairs)))
    if not count_missing:
        values = values.where(
            reduce(operator.or_, [F.col(f"v{j}").isNotNull() for j in range(len(slot_types))])
        )
    configured = int(data.sparkSession.conf.get("spark.sql.shuffle.partitions"))
    partitions = max(configured, min(-(-rows * len(fields) // _PAIRS_PER_TASK), _MOST_PARTITIONS))
    values = values.repartition(partitions, *values.columns)
    per_field = values.dropDuplicates().groupBy("i").count().collect()
    counts = {row[0]: row[1] for row in per_field}
    return [counts.get(i, 0) for i in range(len(fields))]
