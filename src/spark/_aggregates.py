"""Aggregates over many columns at once, in one Spark job whatever the number of columns."""

import datetime
from functools import reduce
from typing import Any, Collection, Dict, List, Optional, Sequence, Tuple, cast

from pyspark.sql import DataFrame
from pyspark.sql import functions as F
from pyspark.sql import types as T

from spark._columns import is_floating
from spark._names import quote_identifier
from spark._types import INTEGRAL_TYPES

# Distinct (field, value) pairs de-duplicated by one task, at most: a bound that keeps a
# task's hash map (and what it spills) small on a small executor heap.
_PAIRS_PER_TASK = 1 << 22
# ... and no more partitions than this, past which the shuffle's bookkeeping of one block per
# map task and partition outweighs what smaller tasks save.
_MOST_PARTITIONS = 1 << 15

# Integral and date values are counted in words of this many bits: the word of a value is
# the value shifted right by _WORD_SHIFT, its bit the value's last _WORD_SHIFT bits.
_WORD_SHIFT = 6
_WORD_BITS = 1 << _WORD_SHIFT
# The words (and the null) that a column of a narrow integral type can give at most.
_TYPE_KEYS = {
    T.ByteType: (1 << 8) // _WORD_BITS + 1,
    T.ShortType: (1 << 16) // _WORD_BITS + 1,
    T.BooleanType: 3,
}
_EPOCH = datetime.date(1970, 1, 1)


def _number_of(field: T.StructField) -> Optional[str]:
    """The SQL text of the integral or date column as a long (a date as its day number), or
    None for another type."""
    name = quote_identifier(field.name)
    if isinstance(field.dataType, INTEGRAL_TYPES):
        return f"CAST({name} AS BIGINT)"
    if isinstance(field.dataType, T.DateType):
        return f"CAST(unix_date({name}) AS BIGINT)"
    return None


def _as_number(value: Any) -> Optional[int]:
    """An extreme of an integral or date column as the long its column gives."""
    if isinstance(value, datetime.datetime):
        return None
    if isinstance(value, datetime.date):
        return (value - _EPOCH).days
    if isinstance(value, int) and not isinstance(value, bool):
        return value
    return None


def _most_keys(field: T.StructField, extremes: Optional[Tuple[Any, Any]], rows: int) -> int:
    """The most distinct keys (words or values, the null included) that the field gives one task."""
    most = rows
    kind = type(field.dataType)
    if kind in _TYPE_KEYS:
        most = min(most, _TYPE_KEYS[kind])
    if extremes is not None and _number_of(field) is not None:
        low, high = (_as_number(e) for e in extremes)
        if low is not None and high is not None and low <= high:
            most = min(most, (high >> _WORD_SHIFT) - (low >> _WORD_SHIFT) + 2)
    return most


def distinct_counts(
    data: DataFrame,
    fields: Sequence[T.StructField],
    rows: int,
    count_missing: bool = False,
    extremes: Optional[Sequence[Optional[Tuple[Any, Any]]]] = None,
) -> List[int]:
    """For each field, the number of distinct values of its column, all in one job.

    ``rows`` is the number of rows of ``data``, which sizes the work per task.
    Without ``count_missing`` only non-missing values count (nulls, and NaN in
    float and double columns, are left out, as dropna leaves them out); with it,
    a null counts as one value of its own, as it does among the distinct rows of
    a one-column selection. ``extremes``, where the caller knows them, gives the
    least and the greatest value of each field (None where unknown); they only
    choose how a column is counted, never what is counted.

    Each row becomes one (field number, key) pair per field; the distinct pairs
    are then counted per field number. An integral or date value is keyed by its
    word, a run of 64 consecutive values, with the value's bit in it: the bits of
    equal words are or-ed together, and a field's count is the number of bits
    set, so that a dense column (ids, days) gives a 64th of the keys. Any other
    value is its own key, in a slot of its type (so the pairs stay as narrow as
    the number of types, not of fields). Grouping compares values as
    drop_duplicates does.

    Fields that can give a task only a few million keys in all (by their type,
    their extremes or the number of rows) are de-duplicated where the rows are
    read, which leaves little to shuffle. The other pairs are spread by their
    hash before they are de-duplicated, over enough partitions that no task holds
    more than a few million of them: de-duplicating where the rows are read would
    leave a task of a large input partition to spill, and merge back, far more
    than its heap can hold.
    """
    if not fields:
        return []
    if extremes is None:
        extremes = [None] * len(fields)
    most = [_most_keys(f, e, rows) for f, e in zip(fields, extremes, strict=True)]
    local = []
    budget = _PAIRS_PER_TASK
    for position in sorted(range(len(fields)), key=lambda p: most[p]):
        if most[position] > budget:
            break
        local.append(position)
        budget -= most[position]
    return _counts(data, fields, rows, count_missing, local)


def distinct_counts_of_few(
    data: DataFrame,
    fields: Sequence[T.StructField],
    count_missing: bool,
    rows: int = 0,
    many: Collection[int] = (),
) -> List[int]:
    """``distinct_counts`` of fields that the caller knows to hold few values, all of them
    de-duplicated where the rows are read, before anything is shuffled; one job.

    The fields at the positions ``many`` may hold many values all the same: they are spread
    first, over enough partitions for the ``rows`` of ``data``, as ``distinct_counts`` spreads
    its fields of many values.
    """
    if not fields:
        return []
    spread = set(many)
    return _counts(data, fields, rows, count_missing, [p for p in range(len(fields)) if p not in spread])


def _counts(
    data: DataFrame, fields: Sequence[T.StructField], rows: int, count_missing: bool, local: Collection[int]
) -> List[int]:
    """The distinct counts, the fields at the positions ``local`` de-duplicated before the
    shuffle and the others spread first; both parts in one job."""
    local = set(local)
    spread = [p for p in range(len(fields)) if p not in local]
    parts = []
    if local:
        parts.append(_distinct_keys(data, fields, sorted(local), count_missing, partitions=None))
    if spread:
        # The setting always has a value (Spark's default is 200).
        configured = int(cast(str, data.sparkSession.conf.get("spark.sql.shuffle.partitions")))
        partitions = max(configured, min(-(-rows * len(spread) // _PAIRS_PER_TASK), _MOST_PARTITIONS))
        parts.append(_distinct_keys(data, fields, spread, count_missing, partitions=partitions))
    per_field = reduce(DataFrame.union, parts).collect()
    counts = {row[0]: row[1] for row in per_field}
    return [counts.get(p, 0) for p in range(len(fields))]


def _distinct_keys(
    data: DataFrame,
    fields: Sequence[T.StructField],
    positions: Sequence[int],
    count_missing: bool,
    partitions: Optional[int],
) -> DataFrame:
    """Per field number (``i``), the number ``n`` of its distinct values, for the fields at
    ``positions``: spread over ``partitions`` by hash first, or, with None, de-duplicated
    where the rows are read."""
    slot_types = list(dict.fromkeys(fields[p].dataType for p in positions if _number_of(fields[p]) is None))
    # A null of a slot's type, as SQL text (which has no name for every type): the slot's first
    # column where a condition that never holds would pick it.
    no_value: Dict[T.DataType, str] = {}
    for p in positions:
        no_value.setdefault(fields[p].dataType, f"IF(FALSE, {quote_identifier(fields[p].name)}, NULL)")
    one = "CAST(1 AS BIGINT)"
    pairs = []
    for p in positions:
        field = fields[p]
        number = _number_of(field)
        value: Optional[str] = None
        if number is not None:
            word = f"shiftright({number}, {_WORD_SHIFT})"
            bit = f"shiftleft({one}, CAST({number} & {_WORD_BITS - 1} AS INT))"
            if count_missing:
                # The null: a key of its own, with no word and one bit.
                bit = f"coalesce({bit}, {one})"
        else:
            value = quote_identifier(field.name)
            if not count_missing and is_floating(field.dataType):
                # NaN is missing, as dropna counts it.
                value = f"CASE WHEN NOT isnan({value}) THEN {value} END"
            word = "CAST(NULL AS BIGINT)"
            bit = one if count_missing else f"CASE WHEN {value} IS NOT NULL THEN {one} END"
        slots = [
            f"'v{j}', {value if value is not None and field.dataType == slot_type else no_value[slot_type]}"
            for j, slot_type in enumerate(slot_types)
        ]
        struct_fields = [f"'i', {p}", f"'w', {word}", *slots, f"'b', {bit}"]
        pairs.append(f"named_struct({', '.join(struct_fields)})")
    # SQL text: one call into the JVM for all fields, where column objects cost several for each.
    keyed = data.selectExpr(f"inline(array({', '.join(pairs)}))")
    if not count_missing:
        # A missing value has no bit.
        keyed = keyed.where(F.col("b").isNotNull())
    keys = ["i", "w", *[f"v{j}" for j in range(len(slot_types))]]
    if partitions is not None:
        keyed = keyed.repartition(partitions, *keys)
    per_key = keyed.groupBy(*keys).agg(F.bit_or("b").alias("b"))
    return per_key.groupBy("i").agg(F.sum(F.bit_count("b")).alias("n"))
