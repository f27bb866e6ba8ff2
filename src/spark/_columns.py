"""Rules about column values that hold wherever a column is read.

A float or double column can hold NaN and infinities besides its numbers:
where a value is counted as missing (as dropna counts it), NaN reads as null;
where only numbers are wanted (bounds, buckets), NaN and both infinities read
as null (the numeric types themselves are those of ``spark._types``).

Values compare within their kind only (numbers with numbers, texts with texts
...): the kinds, how Spark reads a float or double column in an integral or
decimal type, and the integer that a double holds, read exactly, are set here
too.
"""

from decimal import Decimal
from typing import Any, Iterator, List, Optional, Sequence, Tuple, Type, cast

from pyspark.sql import Column
from pyspark.sql import functions as F
from pyspark.sql import types as T

from spark._names import column, quote_identifier
from spark._types import FLOATING_TYPES, LONG_RANGE, WHOLE_DECIMAL

# The kinds of values that compare with one another, by the types that hold them: Spark
# orders the values of each. Values of one kind compare whatever their types; values of
# different kinds (numbers and texts, dates and numbers ...) do not compare.
ORDERED_KINDS: Tuple[Tuple[str, Tuple[type, ...]], ...] = (
    ("numbers", (T.NumericType,)),
    ("texts", (T.StringType, T.CharType, T.VarcharType)),
    ("booleans", (T.BooleanType,)),
    ("binaries", (T.BinaryType,)),
    ("dates and timestamps", (T.DateType, T.TimestampType, T.TimestampNTZType)),
    ("day-time intervals", (T.DayTimeIntervalType,)),
)


def ordered_kind(
    data_type: T.DataType, kinds: Tuple[Tuple[str, Tuple[type, ...]], ...] = ORDERED_KINDS
) -> Optional[str]:
    """The kind of ``kinds`` that the type's values are of, or None for any other type."""
    for kind, types in kinds:
        if isinstance(data_type, types):
            return kind
    return None


def try_cast(name: str, type_name: str) -> Column:
    """The column read as ``type_name``, null where it does not read as one."""
    if hasattr(Column, "try_cast"):
        # pyspark 3.5's annotations know no try_cast.
        return cast(Any, column(name)).try_cast(type_name)
    return F.expr(f"try_cast({quote_identifier(name)} AS {type_name})")


def floating_as_exact(floating: str, exact_type: T.DataType) -> Column:
    """The float or double column ``floating`` read as Spark casts it to the integral or
    decimal ``exact_type`` (to a decimal through the text Java writes for the double,
    rounded to the type's places); null where the type holds no such value: NaN, the
    infinities, numbers beyond its range, and the double 2**63, which Spark reads as the
    greatest long."""
    read = try_cast(floating, exact_type.simpleString())
    if isinstance(exact_type, T.LongType):
        return F.when(column(floating) < F.lit(float(LONG_RANGE.stop)), read)
    return read


# The double nearest 10**38 (below it: every integer-valued double up to it in size fits the
# widest decimal of whole numbers, every one beyond exceeds it).
_LAST_WHOLE_DOUBLE = 1e38


def whole_double_exactly(double: Column) -> Tuple[Column, Column]:
    """The integer that the double column ``double`` holds, exactly, where it holds one below
    10**38 in size: as a long where it is below 2**63 in size (else null), and as a
    decimal(38,0) where it is not (else null); both null where the double is no integer
    (NaN and the infinities included) or 10**38 or more in size.

    Spark reads a double in a decimal through the text Java writes for it, which is not
    always the double's value (the double 2**60 reads as 1152921504606846980); here no text
    is read. A double of 2**63 or more in size is high * 2**64 + low, with high the whole part
    of double / 2**64 and low the rest, below 2**64 in size and a multiple of 2**11 (the
    double's last place), so that low / 2 is a long: each step is exact in doubles, and the
    decimal(38,0) sums of the longs are exact too."""
    held = (F.rint(double) == double) & (F.abs(double) <= F.lit(_LAST_WHOLE_DOUBLE))
    small = F.abs(double) < F.lit(float(LONG_RANGE.stop))
    as_long = F.when(held & small, double).cast("long")
    wide = F.when(held & ~small, double)
    high = (wide / F.lit(float(2**64))).cast("long")
    half_low = ((wide - high.cast("double") * F.lit(float(2**64))) / F.lit(2.0)).cast("long")
    as_decimal = high.cast(WHOLE_DECIMAL) * F.lit(Decimal(2**64)) + half_low.cast(WHOLE_DECIMAL) * F.lit(
        Decimal(2)
    )
    return as_long, as_decimal


def is_floating(data_type: T.DataType) -> bool:
    """True for a float or double type: the types whose values can be NaN or infinite."""
    return isinstance(data_type, FLOATING_TYPES)


def is_finite(value: Column) -> Column:
    """True where the floating ``value`` is neither NaN nor infinite (null where it is null)."""
    return ~F.isnan(value) & (value != float("inf")) & (value != float("-inf"))


def finite_or_null(value: Column, data_type: T.DataType) -> Column:
    """``value`` where it is a finite number, else null; a column of another type as it is."""
    if not is_floating(data_type):
        return value
    return F.when(is_finite(value), value)


def missing_as_null(field: T.StructField) -> Column:
    """The field's column with NaN read as null: what dropna counts as missing."""
    value = column(field.name)
    if is_floating(field.dataType):
        return F.when(~F.isnan(value), value)
    return value


# Up to this many bounds, a value's place among them is found by a balanced tree of
# comparisons, whose generated code grows with the bounds; beyond, by a binary search over
# the bounds held in one array literal, whose code stays the same however many bounds there
# are. The two cost about the same at this number.
MOST_BOUNDS_IN_A_TREE = 31


def count_at_or_below(value: Column, bounds: Sequence[Any], lo: int = 0, hi: Optional[int] = None) -> Column:
    # The number of ``bounds`` (in ascending order) at or below ``value``.
    #
    # A balanced tree of comparisons, so a row meets about log2(len(bounds)) of them.
    if hi is None:
        hi = len(bounds)
    if lo == hi:
        return F.lit(lo)
    mid = (lo + hi) // 2
    return F.when(F.lit(bounds[mid]) <= value, count_at_or_below(value, bounds, mid + 1, hi)).otherwise(
        count_at_or_below(value, bounds, lo, mid)
    )


def count_reached_in_array(value: Column, bounds_json: str, bound_type: T.DataType, size: int) -> Column:
    """The number of the ``size`` ascending bounds, written as the JSON array ``bounds_json`` of
    ``bound_type`` values, that are at or below ``value``: a binary search in Spark.

    The bounds are one literal, made of a single text of the numbers: thousands of literals
    would each cost a call into the JVM.
    """
    array = F.from_json(F.lit(bounds_json), T.ArrayType(bound_type))
    # The count grows by each power of two, largest first, while the bound it reaches is at or
    # below the value; a bound past the last one is null, and stops it.
    steps = F.array(*[F.lit(1 << power) for power in reversed(range(size.bit_length()))])
    return F.aggregate(
        steps,
        F.lit(0),
        lambda counted, step: F.when(
            F.try_element_at(array, counted + step) <= value, counted + step
        ).otherwise(counted),
    )


# --- the order of values ------------------------------------------------------------------

# The types whose values Spark orders (with arrays and structs of them, field by field).
_ORDERED_TYPES: Tuple[Type[T.DataType], ...] = (
    T.NullType,
    T.NumericType,
    T.StringType,
    T.BinaryType,
    T.BooleanType,
    T.DateType,
    T.TimestampType,
    T.TimestampNTZType,
    T.DayTimeIntervalType,
    T.YearMonthIntervalType,
    # Times of day, where pyspark knows them (4.1 on).
    *((T.TimeType,) if hasattr(T, "TimeType") else ()),
)


def _leaves(data_type: T.DataType, *, through_udt: bool = True) -> Iterator[T.DataType]:
    """The types of the values that Spark compares when it compares values of ``data_type``:
    the type itself, or the leaves of an array's elements, of a struct's fields and of a
    user-defined type's SQL type (with ``through_udt`` false, a user-defined type is a leaf)."""
    if isinstance(data_type, T.ArrayType):
        yield from _leaves(data_type.elementType, through_udt=through_udt)
    elif isinstance(data_type, T.StructType):
        for field in data_type.fields:
            yield from _leaves(field.dataType, through_udt=through_udt)
    elif through_udt and isinstance(data_type, T.UserDefinedType):
        yield from _leaves(data_type.sqlType(), through_udt=through_udt)
    else:
        yield data_type


def is_ordered(data_type: T.DataType, *, through_udt: bool = True) -> bool:
    """Whether Spark orders the values of the type (arrays and structs element by element),
    so that it takes their least and greatest value and sorts by them; with ``through_udt``
    false, a type that holds a user-defined type anywhere counts as not ordered."""
    leaves = _leaves(data_type, through_udt=through_udt)
    return all(isinstance(leaf, _ORDERED_TYPES) for leaf in leaves)


def _orders_unlike_values_as_equal(data_type: T.DataType) -> bool:
    """Whether Spark's order takes values of the type as equal that read differently: -0.0 and
    0.0, or texts of a collation that ignores case or accents (in arrays and structs too)."""
    return any(
        getattr(leaf, "collation", "UTF8_BINARY") != "UTF8_BINARY"
        if isinstance(leaf, T.StringType)
        else is_floating(leaf)
        for leaf in _leaves(data_type)
    )


def ascending(value: Column, data_type: T.DataType) -> List[Column]:
    """Sort keys that put the values of a column of ``data_type`` in ascending order, nulls last.

    Values that Spark orders come in its order: numbers by value with NaN above every number,
    texts by their UTF-8 bytes (the order of their code points) or their collation, binaries by
    their unsigned bytes, false before true, dates and timestamps by time, arrays and structs
    element by element (a null element first). Values that Spark takes as equal but that read
    differently (-0.0 and 0.0, texts that a collation takes as one) follow in the order of their
    text, so that -0.0 comes first. Values that Spark does not order (maps, say) come in the
    order of their text (that of a cast to a string), which is the same whatever the ANSI
    setting.
    """
    text = value.cast(T.StringType()).asc_nulls_last()
    if not is_ordered(data_type):
        return [text]
    if _orders_unlike_values_as_equal(data_type):
        return [value.asc_nulls_last(), text]
    return [value.asc_nulls_last()]
