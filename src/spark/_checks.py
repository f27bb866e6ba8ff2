"""Checks of what callers hand in, made before any Spark work starts.

Each check refuses a value that cannot work with an error that names the
argument and the value, rather than letting it fail deep inside Spark or give
a plainly wrong answer.
"""

import math
import numbers
from decimal import Decimal
from typing import Any, Iterable, List, Optional, Sequence, Union

import numpy as np
from pyspark.sql import DataFrame


def _is_spark_dataframe(value: Any) -> bool:
    if isinstance(value, DataFrame):
        return True
    # A Spark Connect frame is a class of its own in pyspark 3.5.
    return any(
        cls.__name__ == "DataFrame" and cls.__module__.startswith("pyspark.sql.connect")
        for cls in type(value).__mro__
    )


def require_dataframe(value: Any, parameter: str) -> None:
    """Refuses anything but a Spark DataFrame (a pandas frame, None, ...)."""
    if not _is_spark_dataframe(value):
        kind = type(value)
        raise TypeError(
            f"{parameter} must be a pyspark.sql.DataFrame, got {kind.__module__}.{kind.__qualname__}"
        )


def is_finite_number(value: Any) -> bool:
    """True for a real number that is neither NaN nor infinite (numpy scalars and decimals included)."""
    # numpy registers its scalar types with the ``numbers`` classes.
    if isinstance(value, bool) or not isinstance(value, numbers.Number):
        return False
    try:
        return math.isfinite(float(value))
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


def require_edges(edges: Sequence[Any], parameter: str = "bins", infinite: bool = False) -> List[Any]:
    """Bin edges: at least two finite numbers that increase strictly; with ``infinite``, an edge
    may also be infinite (so only the first may be minus and only the last plus infinity)."""
    edges = list(edges)
    if len(edges) < 2:
        raise ValueError(f"{parameter} must hold at least two edges, got {edges!r}")
    for edge in edges:
        if not (is_finite_number(edge) or (infinite and _is_infinite_number(edge))):
            raise ValueError(f"{parameter} must be finite numbers, got {edge!r} in {edges!r}")
    if any(not low < high for low, high in zip(edges, edges[1:], strict=False)):
        raise ValueError(f"{parameter} must increase monotonically, got {edges!r}")
    return edges


def as_names(value: Union[None, str, Iterable[str]]) -> Optional[List[str]]:
    """One column name or several as a list; a single text is one name, None stays None."""
    if value is None:
        return None
    if isinstance(value, str):
        return [value]
    return list(value)
