"""Calculations registered by name and data type, dispatched by ``isinstance``."""

from __future__ import annotations

import functools
from typing import Any, Callable, TypeVar

F = TypeVar("F", bound=Callable[..., Any])

# name -> list of (data type, implementation), in registration order
_calculations: dict[str, list[tuple[type, Callable[..., Any]]]] = {}
# every (name, data type) registration, in the order it was made
_registrations: list[tuple[str, type]] = []
# every registration of a calculation or a histogram handler, as (kind, name, data type)
_log: list[tuple[str, str, type]] = []


def _find_for(pairs: list[tuple[type, Callable[..., Any]]], data: Any, what: str) -> Callable[..., Any]:
    # The most recently registered type wins among those that match.
    for data_type, impl in reversed(pairs):
        if isinstance(data, data_type):
            return impl
    raise NotImplementedError(f"No {what} registered for data of type {type(data).__name__}")


def proxy_calculation_for_type(name: str, data_type: type) -> Callable[[F], F]:
    """Return a decorator that registers a calculation ``name`` for ``data_type``.

    The decorated function is returned as a wrapper that calls it unchanged,
    keeping its signature and result.
    """

    def decorator(func: F) -> F:
        @functools.wraps(func)
        def wrapper(*args: Any, **kwargs: Any) -> Any:
            return func(*args, **kwargs)

        _calculations.setdefault(name, []).append((data_type, func))
        _registrations.append((name, data_type))
        _log.append(("calculation", name, data_type))
        return wrapper  # type: ignore[return-value]

    return decorator


def registrations() -> list[tuple[str, type]]:
    """Every registration made so far, as (name, data type), in order."""
    return list(_registrations)


def registration_log() -> list[tuple[str, str, type]]:
    """Every registration of a calculation or a histogram handler so far, in order,
    as (kind, name, data type) with kind "calculation" or "histogram_handler"."""
    return list(_log)


def implementation_for(name: str, data: Any) -> Callable[..., Any]:
    """The implementation of calculation ``name`` registered for the type of ``data``."""
    if name not in _calculations:
        raise NotImplementedError(f"No calculation named {name!r}")
    return _find_for(_calculations[name], data, f"calculation {name!r}")


def calculate(name: str, data: Any, /, *args: Any, **kwargs: Any) -> Any:
    """Run calculation ``name`` on ``data`` with the implementation for its type.

    ``data`` is passed as the first positional argument.
    """
    return implementation_for(name, data)(data, *args, **kwargs)


def calculate_with(name: str, data_type_of: Any, /, *args: Any, **kwargs: Any) -> Any:
    """Run calculation ``name``, choosing the implementation by ``data_type_of``
    but passing only ``args`` and ``kwargs``.

    For calculations whose data is not their first argument (such as a
    model's predictions, which take the model first).
    """
    return implementation_for(name, data_type_of)(*args, **kwargs)
