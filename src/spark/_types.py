"""What Spark's numeric types hold, and the types that their numbers meet in.

The integral, floating and decimal types (by class, and by type name for the surfaces
that list types by name); the values of each integral type and the digits they need;
the most digits of a Spark decimal, and the digits of the decimal that Spark widens each
integral type to; the type that the numbers of two numeric types compare in, and the
kind of number that holds a column's values exactly, and the values of a kind nearest an
exact number.
"""

import math
from decimal import Decimal
from fractions import Fraction
from typing import Any, Dict, Optional, Tuple, Type, Union

from pyspark.sql import types as T

FLOATING_TYPES: Tuple[Type[T.DataType], ...] = (T.FloatType, T.DoubleType)
INTEGRAL_TYPES: Tuple[Type[T.DataType], ...] = (T.ByteType, T.ShortType, T.IntegerType, T.LongType)
NUMERIC_TYPES: Tuple[Type[T.DataType], ...] = (*INTEGRAL_TYPES, *FLOATING_TYPES, T.DecimalType)
# The types whose values are exact numbers: integers, and decimals of a fixed scale.
EXACT_NUMBER_TYPES: Tuple[Type[T.DataType], ...] = (*INTEGRAL_TYPES, T.DecimalType)

# The same sets by type name, for the surfaces that list the types by the names of their types.
FLOATING_TYPE_NAMES: Tuple[str, ...] = tuple(t.typeName() for t in FLOATING_TYPES)
INTEGRAL_TYPE_NAMES: Tuple[str, ...] = tuple(t.typeName() for t in INTEGRAL_TYPES)
NUMERIC_TYPE_NAMES: Tuple[str, ...] = tuple(t.typeName() for t in NUMERIC_TYPES)

# The values of each integral type.
INTEGRAL_RANGES: Dict[Type[T.DataType], range] = {
    T.ByteType: range(-(2**7), 2**7),
    T.ShortType: range(-(2**15), 2**15),
    T.IntegerType: range(-(2**31), 2**31),
    T.LongType: range(-(2**63), 2**63),
}
LONG_RANGE = INTEGRAL_RANGES[T.LongType]

# The digits of the widest value of each integral type (2**63 - 1 has 19).
INTEGRAL_DIGITS: Dict[Type[T.DataType], int] = {
    T.ByteType: 3,
    T.ShortType: 5,
    T.IntegerType: 10,
    T.LongType: 19,
}
LONG_DIGITS = INTEGRAL_DIGITS[T.LongType]

# The most digits of a Spark decimal, and the widest decimal of whole numbers.
MOST_DECIMAL_DIGITS = 38
WHOLE_DECIMAL = T.DecimalType(MOST_DECIMAL_DIGITS, 0)

# The digits of the decimal of no places that Spark widens each integral type to where it
# meets a decimal: one more than a long's values need.
DECIMAL_DIGITS_OF_INTEGRAL: Dict[Type[T.DataType], int] = {
    T.ByteType: 3,
    T.ShortType: 5,
    T.IntegerType: 10,
    T.LongType: 20,
}
# The integral types whose every value a double holds exactly.
INTEGRAL_TYPES_EXACT_IN_DOUBLE: Tuple[Type[T.DataType], ...] = (T.ByteType, T.ShortType, T.IntegerType)


def as_decimal(data_type: T.DataType) -> Optional[T.DecimalType]:
    """A decimal type as it is; an integral type as the decimal Spark widens it to; else None."""
    if isinstance(data_type, T.DecimalType):
        return data_type
    digits = DECIMAL_DIGITS_OF_INTEGRAL.get(type(data_type))
    return None if digits is None else T.DecimalType(digits, 0)


def numbers_widen_losslessly(first: T.DataType, second: T.DataType) -> bool:
    """Whether Spark unites two numeric types into one that holds every value of both, the same
    type whatever the ANSI setting."""
    kinds = {type(first), type(second)}
    if kinds <= set(INTEGRAL_TYPES) or kinds <= set(FLOATING_TYPES):
        return True
    if T.DoubleType in kinds and (kinds - {T.DoubleType}) <= set(INTEGRAL_TYPES_EXACT_IN_DOUBLE):
        return True
    # An integral type and a float unite as a float with ANSI off and as a double with it on.
    first_decimal, second_decimal = as_decimal(first), as_decimal(second)
    if first_decimal is None or second_decimal is None:
        return False
    # The wider decimal, unless it would need more than 38 digits (Spark then cuts the scale).
    scale = max(first_decimal.scale, second_decimal.scale)
    whole_digits = max(
        first_decimal.precision - first_decimal.scale, second_decimal.precision - second_decimal.scale
    )
    return whole_digits + scale <= MOST_DECIMAL_DIGITS


def common_number_type(first: T.DataType, second: T.DataType) -> Optional[T.DataType]:
    """The type that the numbers of both numeric types are compared in, or None if there is
    none among Spark's (decimals that need more than 38 digits together).

    Integral and decimal types meet in the narrowest type that holds every value of both
    exactly. A float or a double meets any other number as a double, as numpy joins an
    integer or a float array with a double one: a double holds every integer of 32 bits
    exactly, a long or a decimal to about 16 digits.
    """
    if any(isinstance(t, FLOATING_TYPES) for t in (first, second)):
        return T.DoubleType()
    if all(isinstance(t, T.IntegralType) for t in (first, second)):
        return max((first, second), key=lambda t: INTEGRAL_DIGITS[type(t)])
    # Decimals, or a decimal and an integral type: the places of either, the whole digits of either.
    places = [t.scale if isinstance(t, T.DecimalType) else 0 for t in (first, second)]
    digits = [
        t.precision if isinstance(t, T.DecimalType) else INTEGRAL_DIGITS[type(t)] for t in (first, second)
    ]
    scale = max(places)
    precision = max(d - p for d, p in zip(digits, places, strict=True)) + scale
    return T.DecimalType(precision, scale) if precision <= MOST_DECIMAL_DIGITS else None


def exact_kind(data_type: T.DataType) -> T.DataType:
    """The kind of number in which the values of a numeric (or boolean) column are compared
    exactly: whole numbers (booleans as 0 and 1) as longs, decimals in their own type, floats
    and doubles as doubles."""
    if isinstance(data_type, T.DecimalType):
        return data_type
    if isinstance(data_type, FLOATING_TYPES):
        return T.DoubleType()
    return T.LongType()


# --- the values of a kind nearest an exact number ------------------------------------------

LARGEST_DOUBLE = float.fromhex("0x1.fffffffffffffp+1023")


def double_toward(exact: Union[Fraction, float], up: bool) -> float:
    """The least double at or above ``exact`` (``up``), or the greatest at or below it; an
    infinity is a double of its own, and so the least one above every finite double."""
    if isinstance(exact, float):
        return exact
    if exact > LARGEST_DOUBLE:
        return math.inf if up else LARGEST_DOUBLE
    if exact < -LARGEST_DOUBLE:
        return -LARGEST_DOUBLE if up else -math.inf
    nearest = float(exact)
    if up and Fraction(nearest) < exact:
        return math.nextafter(nearest, math.inf)
    if not up and Fraction(nearest) > exact:
        return math.nextafter(nearest, -math.inf)
    return nearest


def least_at_or_above(exact: Union[Fraction, float], kind: T.DataType) -> Any:
    """The least value of ``kind`` at or above the exact number ``exact`` (a fraction, or an
    infinite float): a double for a float or double kind (``double_toward``), an int for an
    integral one, a decimal at the type's scale for a decimal one. None where the kind has no
    such value; a number below every value of an integral or decimal type gives its least."""
    return _nearest_in_kind(exact, kind, up=True)


def greatest_at_or_below(exact: Union[Fraction, float], kind: T.DataType) -> Any:
    """The greatest value of ``kind`` at or below the exact number ``exact``, as
    ``least_at_or_above`` finds the least one above it: None where the kind has no such
    value; a number above every value of an integral or decimal type gives its greatest."""
    return _nearest_in_kind(exact, kind, up=False)


def _nearest_in_kind(exact: Union[Fraction, float], kind: T.DataType, up: bool) -> Any:
    if isinstance(kind, FLOATING_TYPES):
        return double_toward(exact, up)
    if isinstance(kind, T.DecimalType):
        scale = kind.scale
        greatest = Fraction(10**kind.precision - 1, 10**scale)
        least = -greatest
    else:
        scale = 0
        values = INTEGRAL_RANGES[type(kind)]
        greatest, least = Fraction(values[-1]), Fraction(values[0])
    if isinstance(exact, float):  # an infinity
        if (exact > 0) == up:  # no value lies beyond it
            return None
        found = least if up else greatest
    else:
        units = exact * 10**scale
        found = Fraction(math.ceil(units) if up else math.floor(units), 10**scale)
        if found > greatest:
            if up:
                return None
            found = greatest
        elif found < least:
            if not up:
                return None
            found = least
    units = found * 10**scale
    if isinstance(kind, T.DecimalType):
        # The text of a decimal is read exactly, at the type's scale.
        return Decimal(f"{units.numerator}E-{scale}")
    return units.numerator
