"""Checks of what callers hand in, made before any Spark work starts.

Each check refuses a value that cannot work with an error that names the
argument and the value, rather than letting it fail deep inside Spark or give
a plainly wrong answer.
"""

import math
import numbers
from decimal import Decimal
from fractions import Fraction
from typing import Any, Iterable, List, Optional, Sequence, Union, cast

import numpy as np
from pyspark.sql import DataFrame
from pyspark.sql import types as T

from spark._types import NUMERIC_TYPE_NAMES


def is_connect_dataframe(value: Any) -> bool:
    """True for a DataFrame of a Spark Connect session.

    The class is recognised by its module, so that pyspark's Connect modules (which
    need the ``pyspark[connect]`` extras) are never imported here: where such a frame
    exists, they are already loaded.
    """
    return any(
        cls.__name__ == "DataFrame" and cls.__module__.startswith("pyspark.sql.connect")
        for cls in type(value).__mro__
    )


def _is_spark_dataframe(value: Any) -> bool:
    # A Spark Connect frame is a class of its own in pyspark 3.5.
    return isinstance(value, DataFrame) or is_connect_dataframe(value)


def require_dataframe(value: Any, parameter: str) -> None:
    """Refuses anything but a Spark DataFrame (a pandas frame, None, ...)."""
    if not _is_spark_dataframe(value):
        kind = type(value)
        raise TypeError(
            f"{parameter} must be a pyspark.sql.DataFrame, got {kind.__module__}.{kind.__qualname__}"
        )


def not_implemented_on_connect(df: Any, operation: str, reason: str, alternative: str = "") -> None:
    """Refuses, with NotImplementedError, a DataFrame of a Spark Connect session for an ``operation``
    that needs what only a classic session has; ``reason`` says what that is, ``alternative`` (a
    sentence) what works instead. A Connect frame handed in as a parameter that must be a classic
    frame is a TypeError instead (``require_classic_frame``)."""
    if is_connect_dataframe(df):
        raise NotImplementedError(
            f"{operation} needs a classic Spark session: it {reason}, which a Spark Connect session"
            " does not offer. Build the DataFrame in a classic session"
            " (SparkSession.builder.master(...).getOrCreate(), not .remote(...))."
            + (" " + alternative if alternative else "")
        )


def require_classic_frame(value: Any, parameter: str) -> None:
    """Refuse a Spark Connect DataFrame, naming the parameter that got it.

    A Spark dataset persists its segments and reads their partitions, which only a
    classic Spark session (one that runs its driver in this process) offers, so the
    datasets and builders refuse a Connect frame before any Spark work starts.

    Parameters
    ----------
    value : Any
        The value given for ``parameter``; anything but a Connect DataFrame passes.
    parameter : str
        The name of the parameter (or builder attribute) as the caller knows it.

    Raises
    ------
    TypeError
        When ``value`` is a Spark Connect DataFrame.
    """
    if is_connect_dataframe(value):
        raise TypeError(
            f"{parameter} is a Spark Connect DataFrame, but Spark datasets need a classic Spark session: "
            "create the session with SparkSession.builder.master(...).getOrCreate() (not .remote(...)) "
            "and build the DataFrames in it."
        )


def require_running_session(frame: DataFrame, holder: str) -> None:
    """Refuses to build a query on a frame whose Spark session was stopped.

    A stopped Spark context has let go of its Java side (its ``_jsc`` is None), and pyspark
    then fails on the frame with errors that do not say so: an AssertionError, an
    AttributeError about ``setCallSite``, or a mask reported as faulty. Only attributes are
    read here; nothing reaches the JVM. A frame of a Spark Connect session has no such context
    and passes.

    Raises
    ------
    RuntimeError
        When the frame's Spark context is stopped; ``holder`` names what holds the frame.
    """
    context = getattr(getattr(frame, "sparkSession", None), "_sc", None)
    if context is not None and getattr(context, "_jsc", None) is None:
        raise RuntimeError(
            f"The Spark session of {holder} is stopped, so its data can no longer be read: build "
            f"{holder} again in a running session."
        )


def require_classic_dataframe(value: Any, parameter: str) -> None:
    """Refuses anything but a DataFrame of a classic Spark session: first what is no Spark
    DataFrame at all (``require_dataframe``), then a Spark Connect one (``require_classic_frame``)."""
    require_dataframe(value, parameter)
    require_classic_frame(value, parameter)


def is_finite_number(value: Any) -> bool:
    """True for a real number that is neither NaN nor infinite (numpy scalars and decimals included)."""
    # numpy registers its scalar types with the ``numbers`` classes.
    if isinstance(value, bool) or not isinstance(value, numbers.Number):
        return False
    number: Any = value  # numbers.Number itself promises no conversion to float
    try:
        return math.isfinite(float(number))
    except (TypeError, ValueError, OverflowError):
        return False


def require_bin_count(value: Any, parameter: str = "bins") -> int:
    """A number of bins: a whole number of at least one (not a boolean, not a float)."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or value < 1:
        raise ValueError(f"{parameter} must be a positive integer, got {value!r}")
    return int(value)


def _is_infinite_number(value: Any) -> bool:
    """True for an infinite float, numpy float or decimal (not for a finite number too large for a
    double, which is not infinite itself)."""
    if isinstance(value, Decimal):
        return value.is_infinite()
    return isinstance(value, (float, np.floating)) and math.isinf(value)


def exact_number(value: Any) -> Union[Fraction, float]:
    """The exact value of a number that ``require_edges`` takes: a fraction, or an infinite float.

    Integers, floats, decimals and fractions (numpy's scalars included) give their very value;
    a real number of another kind gives its value as a double.
    """
    if _is_infinite_number(value):
        return float(value)
    if isinstance(value, np.floating):
        # Every numpy float, the long double too, gives its value as a ratio of integers.
        return Fraction(*cast(Any, value).as_integer_ratio())
    if isinstance(value, np.integer):
        return Fraction(int(value))
    if isinstance(value, (float, Decimal)):
        return Fraction(value)
    if isinstance(value, numbers.Rational):
        return Fraction(int(value.numerator), int(value.denominator))
    return Fraction(float(value))


def require_edges(edges: Sequence[Any], parameter: str = "bins") -> List[Any]:
    """Bin edges: at least two numbers that increase strictly, as given (compared by their exact
    values, so two numbers that are one double still increase); each is finite, but the first
    may be minus and the last plus infinity, the only places where increasing edges can hold
    an infinity. Returns the edges as a list, unchanged."""
    edges = list(edges)
    if len(edges) < 2:
        raise ValueError(f"{parameter} must hold at least two edges, got {edges!r}")
    for edge in edges:
        if not (is_finite_number(edge) or _is_infinite_number(edge)):
            raise ValueError(f"{parameter} must be finite numbers, got {edge!r} in {edges!r}")
    exact = [exact_number(edge) for edge in edges]
    if any(not low < high for low, high in zip(exact, exact[1:], strict=False)):
        raise ValueError(f"{parameter} must increase monotonically, got {edges!r}")
    return edges


def as_names(value: Union[None, str, Iterable[str]]) -> Optional[List[str]]:
    """One column name or several as a list; a single text is one name, None stays None."""
    if value is None:
        return None
    if isinstance(value, str):
        return [value]
    return list(value)


def require_numeric_column(
    data_type: T.DataType,
    column_text: str,
    operation: str,
    type_names: Sequence[str] = NUMERIC_TYPE_NAMES,
    also: Sequence[str] = (),
) -> None:
    """Refuses a column whose type is not numeric (a boolean column included), nor one of the
    type names ``also``, whatever the ANSI setting and before any Spark job: Spark would cast a
    text column to double (failing with ANSI on, giving null with it off) and refuse other types
    with an error of its own.

    ``column_text`` is the column as the message names it, ``operation`` what needs the number
    and ``type_names`` the names of the numeric types.
    """
    type_name = data_type.typeName()
    if type_name not in type_names and type_name not in also:
        raise TypeError(
            f"{operation} needs a numeric column, but column {column_text} is of type "
            f"{data_type.simpleString()}: use a byte, short, integer, long, float, double or decimal "
            "column, or cast this one to a numeric type."
        )
