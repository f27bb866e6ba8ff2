"""The rows that the dataset's checks report: whether one column's value exceeds another's,
exactly, the rows repeated on some columns, the text that names a reported row and the order in
which the rows come."""

from typing import Iterable, List, Sequence, Tuple, cast

from pyspark.sql import Column
from pyspark.sql import functions as F
from pyspark.sql import types as T
from pyspark.sql.dataframe import DataFrame

from spark._columns import (
    ORDERED_KINDS,
    ascending,
    floating_as_exact,
    is_floating,
    ordered_kind,
    whole_double_exactly,
)
from spark._names import column, columns, format_literal
from spark._types import WHOLE_DECIMAL, common_number_type

_CHECKED_KINDS: Tuple[Tuple[str, Tuple[type, ...]], ...] = (
    *ORDERED_KINDS,
    ("year-month intervals", (T.YearMonthIntervalType,)),
)
# The kinds whose values of different types Spark compares exactly, in the finer unit.
_INTERVAL_KINDS = {"day-time intervals", "year-month intervals"}


def _ordered(data_type: T.DataType) -> bool:
    """Whether Spark orders the values of the type: those of a checked kind, nulls, and arrays
    and structs of them (not maps, calendar intervals or variants)."""
    if isinstance(data_type, T.ArrayType):
        return _ordered(data_type.elementType)
    if isinstance(data_type, T.StructType):
        return all(_ordered(field.dataType) for field in data_type.fields)
    return isinstance(data_type, T.NullType) or ordered_kind(data_type, _CHECKED_KINDS) is not None


def column_exceeds(data: DataFrame, left: str, right: str) -> Column:
    """Whether the value of column ``left`` of ``data`` exceeds that of column ``right``: never
    where either is null, and the same whatever the ANSI setting.

    Values of one type compare as Spark orders them: numbers by size with NaN above every
    number (and equal to NaN), false below true, texts and binaries as Spark orders them,
    arrays and structs element by element. Values of one kind and different types compare
    exactly:

    - integral and decimal numbers as numbers, in a decimal that holds both where there is
      one (the decimal 1.00000000000000000001 exceeds the long 1);
    - floats and doubles as doubles;
    - a float or a double against an integral or decimal number: where the number's
      nearest double is another, as those two doubles; where it is this one and an
      integer, as that integer, exactly (the long 2**53 + 1 exceeds the double 2**53, the
      decimal 2**60 equals the double 2**60, the decimal 10**38 - 1 exceeds the double
      1e38, which is 99999999999999997748809823456034029568); where it is this one and no
      integer (the nearest double of a decimal with places only), as Spark reads the
      double in the decimal's type, through the text Java's Double.toString writes for it
      rounded to the decimal's places (the way the metrics compare such columns), so that
      the decimal 0.10 equals the double 0.1, whose value exceeds 0.1 by about 5.55e-18.
      NaN exceeds every number and the infinities lie beyond them, as between doubles;
    - a date against a timestamp as its midnight, a timestamp without time zone against a
      timestamp as its wall-clock time, both in the session's time zone, and a date
      against a timestamp without time zone as its midnight: as Spark casts them;
    - texts of one collation, and intervals of one kind, as Spark compares them.

    Raises
    ------
    TypeError
        Where Spark does not order the values of either column (maps, calendar intervals,
        variants ...), or the values of the two are of different kinds (numbers and texts,
        dates and texts, booleans and numbers ...) or of types that do not compare (texts of
        different collations, arrays or structs of different types); before any Spark job.
    """
    left_type, right_type = (data.select(column(name)).schema[0].dataType for name in (left, right))
    for name, data_type in ((left, left_type), (right, right_type)):
        if not _ordered(data_type):
            raise TypeError(
                f"The values of column {name!r} cannot be ordered: its type is {data_type.simpleString()},"
                " which Spark does not order"
            )
    first, second = column(left), column(right)
    if isinstance(left_type, T.NullType) or isinstance(right_type, T.NullType):
        return F.lit(False)  # a column of nulls only
    if left_type.simpleString() == right_type.simpleString():
        return first > second
    kinds = {ordered_kind(left_type, _CHECKED_KINDS), ordered_kind(right_type, _CHECKED_KINDS)}
    if kinds == {"numbers"}:
        return _number_exceeds(first, left_type, left, second, right_type, right)
    if kinds == {"dates and timestamps"}:
        types = (left_type, right_type)
        wider = (
            T.TimestampType() if any(isinstance(t, T.TimestampType) for t in types) else T.TimestampNTZType()
        )
        return first.cast(wider) > second.cast(wider)
    if (kinds == {"texts"} and _collation(left_type) == _collation(right_type)) or (
        len(kinds) == 1 and kinds <= _INTERVAL_KINDS
    ):
        return first > second
    raise TypeError(
        f"The values of columns {left!r} and {right!r} cannot be compared: {left!r} is of type"
        f" {left_type.simpleString()}, {right!r} of type {right_type.simpleString()}; cast both"
        " to one type first"
    )


def _collation(data_type: T.DataType) -> str:
    """The collation of a text type (pyspark 3.5 knows only Spark's binary one)."""
    return getattr(data_type, "collation", "UTF8_BINARY")


def _number_exceeds(
    first: Column,
    first_type: T.DataType,
    first_name: str,
    second: Column,
    second_type: T.DataType,
    second_name: str,
) -> Column:
    """Whether the number ``first`` exceeds the number ``second``, of another numeric type (see
    ``column_exceeds``)."""
    floating = (is_floating(first_type), is_floating(second_type))
    if all(floating):
        return first.cast("double") > second.cast("double")
    if floating[1]:
        return _against_floating(first, first_type, second_name)[0]
    if floating[0]:
        return _against_floating(second, second_type, first_name)[1]
    return _exact_exceeds(first, first_type, second, second_type)


def _against_floating(exact: Column, exact_type: T.DataType, floating: str) -> Tuple[Column, Column]:
    """Whether the integral or decimal ``exact`` exceeds the float or double column
    ``floating``, and whether it falls short of it (see ``column_exceeds``).

    Spark's cast of a number to a double is the nearest double, so where that double
    differs from the column's, the number lies on the same side of it. Where it is the
    column's, the number meets the integer that the column's value is, exactly, or else
    (a decimal against a double with places) the column's double as Spark reads it in the
    number's type. An integral number's nearest double is an integer that Spark reads
    exactly; a double that the type does not hold lies beyond all its numbers, on the side
    of its sign."""
    value = column(floating)
    as_double = exact.cast("double")
    nearest = as_double == value
    read = floating_as_exact(floating, exact_type)
    exceeds_read, short_of_read = exact > read, exact < read
    if isinstance(exact_type, T.DecimalType):
        as_long, as_decimal = whole_double_exactly(value.cast("double"))
        exceeds_read = F.coalesce(
            _exact_exceeds(exact, exact_type, as_long, T.LongType()),
            _exact_exceeds(exact, exact_type, as_decimal, WHOLE_DECIMAL),
            exceeds_read,
        )
        short_of_read = F.coalesce(
            _exact_exceeds(as_long, T.LongType(), exact, exact_type),
            _exact_exceeds(as_decimal, WHOLE_DECIMAL, exact, exact_type),
            short_of_read,
        )
    exceeds = (as_double > value) | (nearest & F.coalesce(exceeds_read, value < F.lit(0.0)))
    falls_short = (as_double < value) | (nearest & F.coalesce(short_of_read, value > F.lit(0.0)))
    return exceeds, falls_short


def _exact_exceeds(first: Column, first_type: T.DataType, second: Column, second_type: T.DataType) -> Column:
    """Whether the integral or decimal ``first`` exceeds the integral or decimal ``second``, as
    exact numbers.

    Without a decimal that holds both (Spark's own would cut places or overflow), the
    number of fewer places, a whole multiple of its last place, exceeds the other where it
    exceeds the other rounded down to as many places, and falls short of it where it falls
    short of the other rounded up; the rounded number and it fit one decimal."""
    common = common_number_type(first_type, second_type)
    if common is None:
        first_places, second_places = (
            t.scale if isinstance(t, T.DecimalType) else 0 for t in (first_type, second_type)
        )
        if first_places < second_places:
            second, second_type = _to_places("floor", second, cast(T.DecimalType, second_type), first_places)
        else:
            first, first_type = _to_places("ceil", first, cast(T.DecimalType, first_type), second_places)
        common = cast(T.DataType, common_number_type(first_type, second_type))
    return first.cast(common) > second.cast(common)


def _to_places(
    rounding: str, value: Column, data_type: T.DecimalType, places: int
) -> Tuple[Column, T.DataType]:
    """The decimal ``value`` rounded down ("floor") or up ("ceil") to fewer ``places``, and a
    type that holds it (the rounding can take one more whole digit)."""
    whole_digits = data_type.precision - data_type.scale + 1
    return F.call_function(rounding, value, F.lit(places)), T.DecimalType(whole_digits + places, places)


def record_identifier(key_columns: Sequence[str]) -> Column:
    """One text per row naming it by its key columns (a=7|b=x), or null without key columns."""
    if len(key_columns) == 0:
        return F.lit(None).cast(T.StringType())
    pattern = "|".join(format_literal(name) + "=%s" for name in key_columns)
    return F.format_string(pattern, *[column(name) for name in key_columns])


def naming_columns(ids: Sequence[str], all_names: Iterable[str], checked: Iterable[str]) -> List[str]:
    """The columns that name a reported row: the ids given, else (in sorted order) every column
    but those the check compares."""
    if len(ids) > 0:
        return list(ids)
    return sorted(set(all_names) - set(checked))


def sorted_rows(frame: DataFrame, first: Sequence[str] = ()) -> DataFrame:
    """``frame`` gathered in one partition, its rows in ascending order (``ascending``: nulls
    last) of the columns named ``first``, then of every column in its order.

    Only rows equal in every column tie, so the rows come in one order however the frame is
    partitioned. They are sorted within the job that reads them,
    which costs no sampling job as a global sort does; every row reaches the caller anyway.
    """
    names = list(dict.fromkeys([*first, *frame.columns]))
    fields = frame.select(columns(names)).schema.fields
    keys = [
        key
        for name, field in zip(names, fields, strict=True)
        for key in ascending(column(name), field.dataType)
    ]
    return frame.repartition(1).sortWithinPartitions(*keys)


def sorted_by_position(frame: DataFrame, first: Sequence[int]) -> DataFrame:
    """``sorted_rows`` of a frame whose columns may share a name: the columns at the positions
    ``first`` lead the order."""
    names = frame.columns
    by_position = [f"c{i}" for i in range(len(names))]
    return sorted_rows(frame.toDF(*by_position), [by_position[i] for i in first]).toDF(*names)


def rows_repeated_on(data: DataFrame, subset: Sequence[str]) -> DataFrame:
    """The rows of ``data`` that agree with another row on the ``subset`` columns."""
    # Only the groups of more than one row meet the rows again; the group size goes by a
    # name that no data column has.
    group_size = _unused_name("is_duplicate", data.columns)
    # Rows spread by their subset's hash before they are grouped, so that a task of a
    # large partition does not hold (and spill) a group for nearly every row it reads.
    grouped = data.repartition(*columns(subset)) if subset else data
    repeated = (
        grouped.groupBy(columns(subset))
        .agg(F.count(F.lit(1)).alias(group_size))
        .where(column(group_size) > 1)
        .select(columns(subset))
    )
    if subset:
        return data.join(repeated, on=list(subset), how="inner")
    # Every row agrees with every other on no columns at all.
    return data.crossJoin(repeated)


def _unused_name(name: str, taken: Sequence[str]) -> str:
    """``name``, lengthened until no name of ``taken`` resolves to it."""
    lowered = {t.lower() for t in taken}
    while name.lower() in lowered:
        name += "_"
    return name
