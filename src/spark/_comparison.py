"""How a label or a column compares with a column, alike whatever the ANSI setting.

Spark compares a column with a value of another type by casting one to the
other's type, and how it casts depends on the ANSI setting: with ANSI mode on,
the text "1.0" compared with an integer column fails the query, with it off it
is cast to 1 and "1.5" is cast to 1 as well. The comparisons below make those
casts themselves, the same way under either setting, in one kind of value that
both sides hold exactly: text compared with a number is read as a number, text
compared with a boolean as a boolean, and text compared with a date or a
timestamp as one; text that does not read as such equals nothing. Integral and
decimal values are compared as exact numbers, and meet a float or double value
as its shortest decimal form or its exact value, or, column against column, where
each, read in the other's type, is the other, an integer-valued float or double
being read as the integer it holds, exactly; against a float or double, a
number text is read as Spark reads a double literal, and any other text as
Spark casts it to a double ("NaN", "Infinity"). Booleans compared with numbers
count as 1 and 0.
"""

import datetime
import math
import numbers
import re
from decimal import Context, Decimal, localcontext
from functools import reduce
from typing import Any, List, Optional, cast

import numpy as np
from pyspark.sql import Column, DataFrame
from pyspark.sql import functions as F
from pyspark.sql import types as T

from ._columns import floating_as_exact, whole_double_exactly
from ._columns import try_cast as _try_cast
from ._names import column, quote_identifier
from ._types import EXACT_NUMBER_TYPES, LONG_DIGITS, LONG_RANGE, MOST_DECIMAL_DIGITS, WHOLE_DECIMAL

# ASCII digits and blanks only: Spark reads no other digit as a number.
_NUMBER_TEXT = re.compile(r"\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*", re.ASCII)
_INTEGER_TEXT = re.compile(r"\s*[+-]?\d+\s*", re.ASCII)
# The texts Spark reads as booleans, trimmed and in any case.
_TRUE_TEXTS = {"t", "true", "y", "yes", "1"}
_FALSE_TEXTS = {"f", "false", "n", "no", "0"}
_TIME_TYPES = (T.DateType, T.TimestampType, T.TimestampNTZType)

# A number text as Spark's Java regular expressions see it, in parts: the sign, the
# digits before and after the point, and the exponent's sign and digits (leading
# zeros left out). The pattern is a constant of this module: no caller's text is
# ever part of an expression's SQL.
_SPACE = "[ \\t\\n\\x0B\\f\\r]*"
_NUMBER_PARTS = f"^{_SPACE}([+-]?)([0-9]*)(?:\\.([0-9]*))?(?:[eE]([+-]?)0*([0-9]+))?{_SPACE}$"
_NUMBER_SHAPE = f"^{_SPACE}[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?{_SPACE}$"
# Exponents of more digits than this put any number that is not 0 beyond every type.
_EXPONENT_DIGITS = 9

# A label that no column value can equal.
_NOTHING = object()


def _is_number(value: Any) -> bool:
    return isinstance(value, numbers.Number) and not isinstance(value, (bool, complex))


def _plain(value: Any) -> Any:
    """A numpy scalar as the Python value it stands for; a signalling decimal NaN as a quiet
    one, which compares without an error; any other value as it is.

    A datetime64 stands for a date where its unit is a day or longer, else for a datetime;
    one that no date or datetime holds (NaT, a year beyond 1 to 9999, a part of a
    microsecond) stands for nothing, ``_NOTHING``."""
    if isinstance(value, (np.bool_, np.number, np.str_)):
        return value.item()
    if isinstance(value, np.datetime64):
        if np.isnat(value):
            return _NOTHING
        coarse = np.datetime_data(value.dtype)[0] in ("Y", "M", "W", "D")
        held = value.astype("datetime64[D]" if coarse else "datetime64[us]")
        # item() gives an integer where Python's dates end, and None for NaT.
        plain = held.item()
        if held != value or not isinstance(plain, datetime.date):
            return _NOTHING
        return plain
    if isinstance(value, Decimal) and value.is_snan():
        return Decimal("NaN")
    return value


def _try_cast_text(text: str, data_type: T.DataType) -> Column:
    """The text read as a value of ``data_type``, null where it does not read as one."""
    if hasattr(Column, "try_cast"):
        return cast(Any, F.lit(text)).try_cast(data_type)
    # pyspark 3.5 has try_cast in SQL only: the text reaches it as hexadecimal
    # digits, which no text can turn into other SQL.
    digits = text.encode("utf-8").hex()
    return F.expr(f"try_cast(decode(unhex('{digits}'), 'UTF-8') AS {data_type.simpleString()})")


def _type_of(data: DataFrame, name: str) -> T.DataType:
    return data.select(column(name)).schema[0].dataType


def _scale_of(data_type: T.DataType) -> int:
    return data_type.scale if isinstance(data_type, T.DecimalType) else 0


def _exact_decimal(value: Any) -> Optional[Decimal]:
    """An integer or a Decimal as an exact number; None for NaN and infinities."""
    if isinstance(value, numbers.Integral):
        return Decimal(int(value))
    number = cast(Decimal, value)
    return number if number.is_finite() else None


def _double_forms(value: float) -> List[Decimal]:
    """The numbers that a finite double stands for: its shortest decimal form, the one
    ``repr`` gives (0.1 for the double 0.1), and its exact value where that differs (2**63
    for the double 2**63, whose shortest form is 9223372036854776000)."""
    shortest, exact = Decimal(repr(value)), Decimal(value)
    return [shortest] if shortest == exact else [shortest, exact]


def _floating_literal(text: str) -> Column:
    """A number text as Spark reads it against a float or double column: a whole number in
    the long range as a long, any other as the nearest double."""
    text = text.strip()
    # No more digits than a long has, before the text is read as an integer.
    if _INTEGER_TEXT.fullmatch(text) and len(text.lstrip("+-").lstrip("0")) <= LONG_DIGITS:
        if int(text) in LONG_RANGE:
            return F.lit(int(text))
    return F.lit(float(text))


def _places(number: Decimal) -> int:
    """The decimal places of a finite number, its trailing zeros left out (0 for a whole one)."""
    if number.is_zero():
        return 0
    _, digits, exponent = number.as_tuple()
    trailing_zeros = len(digits) - len("".join(map(str, digits)).rstrip("0"))
    return max(0, -(cast(int, exponent) + trailing_zeros))


def _floating_equals_exact(reference: Column, number: Decimal) -> Column:
    """Whether the float or double column equals the exact number: where the double nearest
    the number stands for it (``_double_forms``), as a float label stands for a number. So
    the double 0.1 equals 0.1, the double 1e37 equals 10**37 and the double 2**63 equals
    2**63, but the double 2**53 does not equal 2**53 + 1, and a number beyond every double
    equals none."""
    as_double = float(number)
    if math.isinf(as_double) or number not in _double_forms(as_double):
        return F.lit(False)
    return reference == F.lit(as_double)


def equals_value(data: DataFrame, name: str, value: Any) -> Column:
    """Whether the column ``name`` of ``data`` equals the Python value ``value``."""
    value = _plain(value)
    if value is _NOTHING:
        return F.lit(False)
    data_type = _type_of(data, name)
    reference = column(name)
    if isinstance(data_type, T.NumericType):
        if isinstance(value, bool):
            return reference == F.lit(int(value))
        if isinstance(value, str):
            if not _NUMBER_TEXT.fullmatch(value):
                if isinstance(data_type, EXACT_NUMBER_TYPES):
                    return F.lit(False)
                # Against a float or double, as Spark reads the text: NaN and the infinities
                # by their names, any text it does not read as a number as nothing.
                return reference == _try_cast_text(value, T.DoubleType())
            if isinstance(data_type, EXACT_NUMBER_TYPES):
                # Compared as exact numbers: as doubles, a long or a decimal of many digits
                # would meet numbers it does not hold.
                return _equals_exact_number(reference, data_type, Decimal(value.strip()))
            return reference == _floating_literal(value)
        if isinstance(value, float) and isinstance(data_type, EXACT_NUMBER_TYPES):
            if not math.isfinite(value):
                return F.lit(False)
            forms = [_equals_exact_number(reference, data_type, form) for form in _double_forms(value)]
            return reduce(lambda either, other: either | other, forms)
        if isinstance(value, (numbers.Integral, float, Decimal)):
            if isinstance(data_type, EXACT_NUMBER_TYPES):
                number = _exact_decimal(value)
                return F.lit(False) if number is None else _equals_exact_number(reference, data_type, number)
            if isinstance(value, (numbers.Integral, Decimal)):
                number = _exact_decimal(value)
                if number is None:  # a decimal NaN or infinity, as the float one
                    return reference == F.lit(float(value))
                return _floating_equals_exact(reference, number)
    elif isinstance(data_type, T.BooleanType):
        if isinstance(value, str):
            text = value.strip().lower()
            if text in _TRUE_TEXTS or text in _FALSE_TEXTS:
                return reference == F.lit(text in _TRUE_TEXTS)
            return F.lit(False)
        if _is_number(value):
            # A boolean counts as 1 or 0, and equals no other number.
            if value == 1 or value == 0:
                return reference == F.lit(value == 1)
            return F.lit(False)
    elif isinstance(data_type, T.StringType):
        if isinstance(value, bool):
            return _try_cast(name, "boolean") == F.lit(value)
        if isinstance(value, (numbers.Integral, Decimal)):
            number = _exact_decimal(value)
            return F.lit(False) if number is None else _text_equals_number(reference, number)
        if _is_number(value):
            return _try_cast(name, "double") == F.lit(float(value))
        if isinstance(value, datetime.date):  # a date, or a datetime
            literal_type = data.select(F.lit(value)).schema[0].dataType
            return _try_cast(name, literal_type.simpleString()) == F.lit(value)
    elif isinstance(data_type, _TIME_TYPES) and isinstance(value, str):
        return reference == _try_cast_text(value, data_type)
    return reference == F.lit(value)


def _equals_exact_number(reference: Column, data_type: T.DataType, number: Decimal) -> Column:
    """Whether the integral or decimal column equals ``number`` exactly: never where the
    column's type cannot hold the number (a fraction, or too many digits).

    The number's magnitude is checked before it is converted: a text such as "1e1000000"
    would take the time of a million digits."""
    if isinstance(data_type, T.IntegralType):
        if not number.is_zero() and number.adjusted() >= LONG_DIGITS:
            return F.lit(False)
        if number != number.to_integral_value() or int(number) not in LONG_RANGE:
            return F.lit(False)
        return reference == F.lit(int(number))
    assert isinstance(data_type, T.DecimalType)
    whole_digits = data_type.precision - data_type.scale
    if not number.is_zero() and number.adjusted() >= whole_digits:
        return F.lit(False)
    held = _at_scale(number, data_type.scale)
    if held != number:
        return F.lit(False)
    return reference == F.lit(held).cast(data_type)


def _at_scale(number: Decimal, scale: int) -> Decimal:
    """A number of fewer than 38 whole digits at ``scale`` places, in a context of its own
    whatever the caller's: the number itself where it has no more places, else rounded,
    silently, and so no longer the number."""
    with localcontext(Context(prec=MOST_DECIMAL_DIGITS + 2)):
        return number.quantize(Decimal(1).scaleb(-scale))


def _text_as_exact_number(text: Column, scale: int) -> Column:
    """The text column read as an exact number, a decimal of 38 digits and ``scale``
    places; null where the text is no number, or one that needs more places or digits.

    Spark's own cast of text to a decimal rounds to the scale, and fails the query under
    ANSI mode where the number is too large: only the texts that the decimal holds
    exactly are cast. A text without an exponent is judged by one pattern; one with an
    exponent is taken apart, to find the places and digits its number needs."""
    decimal = T.DecimalType(MOST_DECIMAL_DIGITS, scale)
    # Digits, at most as many before the point as the decimal holds and, but for
    # trailing zeros, at most ``scale`` after it.
    held_plain = (
        f"^{_SPACE}[+-]?(?=\\.?[0-9])0*[0-9]{{0,{MOST_DECIMAL_DIGITS - scale}}}"
        f"(?:\\.[0-9]{{0,{scale}}}0*)?{_SPACE}$"
    )

    def part(number: int) -> Column:
        return F.regexp_extract(text, _NUMBER_PARTS, number)

    sign, whole, fraction, exponent_sign, exponent_digits = (part(i) for i in range(1, 6))
    significant = F.regexp_replace(F.concat(whole, fraction), "^0+", "")
    trailing_zeros = F.length(significant) - F.length(F.regexp_replace(significant, "0+$", ""))
    exponent = F.when(F.length(exponent_digits) == 0, F.lit(0)).otherwise(exponent_digits.cast("int"))
    exponent = F.when(exponent_sign == "-", -exponent).otherwise(exponent)
    # The number is the significant digits times 10 to the power of the last digit's place.
    last_place = exponent - F.length(fraction)
    held = (last_place + trailing_zeros >= -scale) & (
        F.length(significant) + last_place <= MOST_DECIMAL_DIGITS - scale
    )
    plain = F.concat(
        sign, F.lit("0"), whole, F.lit("."), fraction, F.lit("0E"), exponent_sign, F.lit("0"), exponent_digits
    )
    with_exponent = F.when(F.length(significant) == 0, F.lit(0).cast(decimal)).when(
        F.length(exponent_digits) <= _EXPONENT_DIGITS, F.when(held, plain.cast(decimal))
    )
    return F.when(text.rlike(held_plain), text.cast(decimal)).when(
        text.rlike(_NUMBER_SHAPE) & text.rlike("[eE]"), with_exponent
    )


def _text_equals_number(text: Column, number: Decimal) -> Column:
    """Whether the text column reads as exactly ``number``."""
    if number.is_zero():
        return _text_as_exact_number(text, 0) == F.lit(0)
    # Judged by its magnitude first: no Spark decimal holds a number beyond its 38 digits,
    # and the digits of "1e1000000" are not to be written out.
    if not -MOST_DECIMAL_DIGITS <= number.adjusted() < MOST_DECIMAL_DIGITS:
        return F.lit(False)
    scale = _places(number)
    if number.adjusted() + 1 + scale > MOST_DECIMAL_DIGITS or scale > MOST_DECIMAL_DIGITS:
        # No Spark decimal holds the number.
        return F.lit(False)
    held = F.lit(_at_scale(number, scale)).cast(T.DecimalType(MOST_DECIMAL_DIGITS, scale))
    return _text_as_exact_number(text, scale) == held


def _exact_equals_floating(exact: Column, exact_type: T.DataType, floating: str) -> Column:
    """Whether the integral or decimal column ``exact`` equals the float or double column
    ``floating``: where each, read as the other's type, is the other, a float or double
    that is an integer being read as that integer, exactly. So the decimal 0.10 equals
    the double 0.1, the decimal(20,0) 2**60 equals the double 2**60, but the long
    2**53 + 1 does not equal the double 2**53, nor the decimal 10**37 the double 1e37
    (which is 9999999999999999538762658202121142272).

    Spark reads a double in a decimal through the text Java writes for it, which for the
    double 2**60 is 1152921504606846980; an integer-valued double below 10**38 in size is
    read here without text (``whole_double_exactly``), and equals a decimal that is a whole
    number (its floor and ceiling equal) and is that integer: the floor, a decimal of no
    places and at most 38 digits, meets the integer in a decimal(38,0), so no cast can
    overflow. Spark reads an integer-valued double in an integral type exactly already."""
    value = column(floating)
    nearest = exact.cast("double") == value
    read_equal = exact == floating_as_exact(floating, exact_type)
    if isinstance(exact_type, T.DecimalType):
        as_long, as_decimal = whole_double_exactly(value.cast("double"))
        integer = F.coalesce(as_long.cast(WHOLE_DECIMAL), as_decimal)
        whole = F.floor(exact)
        read_equal = F.when(integer.isNull(), read_equal).otherwise(
            (F.ceil(exact) == whole) & (whole == integer)
        )
    return nearest & read_equal


def equals_column(data: DataFrame, left: str, right: str) -> Column:
    """Whether the columns ``left`` and ``right`` of ``data`` hold equal values."""
    left_type, right_type = _type_of(data, left), _type_of(data, right)
    left_column, right_column = data[quote_identifier(left)], data[quote_identifier(right)]
    kinds = {type(left_type), type(right_type)}
    numeric = [isinstance(t, T.NumericType) for t in (left_type, right_type)]
    if all(numeric):
        exact = [isinstance(t, EXACT_NUMBER_TYPES) for t in (left_type, right_type)]
        if exact[0] and not exact[1]:
            return _exact_equals_floating(left_column, left_type, right)
        if exact[1] and not exact[0]:
            return _exact_equals_floating(right_column, right_type, left)
    elif any(numeric):
        number_type, number, other_type, other, other_name = (
            (left_type, left_column, right_type, right_column, right)
            if numeric[0]
            else (right_type, right_column, left_type, left_column, left)
        )
        if isinstance(other_type, T.StringType):
            if isinstance(number_type, EXACT_NUMBER_TYPES):
                return number == _text_as_exact_number(other, _scale_of(number_type))
            return number.cast("double") == _try_cast(other_name, "double")
        if isinstance(other_type, T.BooleanType):
            return number == other.cast("int")
    elif kinds == {T.StringType, T.BooleanType}:
        if isinstance(left_type, T.StringType):
            return _try_cast(left, "boolean") == right_column
        return left_column == _try_cast(right, "boolean")
    elif isinstance(left_type, T.StringType) and isinstance(right_type, _TIME_TYPES):
        return _try_cast(left, right_type.simpleString()) == right_column
    elif isinstance(right_type, T.StringType) and isinstance(left_type, _TIME_TYPES):
        return left_column == _try_cast(right, left_type.simpleString())
    return left_column == right_column


def is_in(data: DataFrame, name: str, values: Any) -> Column:
    """Whether the column equals ``values``, or one of them if it is a list or a set."""
    members = list(values) if isinstance(values, (list, set)) else [values]
    if not members:
        return F.lit(False)
    return reduce(lambda either, other: either | other, [equals_value(data, name, v) for v in members])
