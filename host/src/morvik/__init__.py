"""Stand-in for the host library ``morvik``.

It offers what the Spark extension calls: a registry of calculations and
histogram handlers dispatched by data type, dataset base classes and
enumerations, data-profile records, configuration for missing arguments,
events, bias parameters and a model base class.
"""

from __future__ import annotations

from typing import Any, Callable

from morvik.calculation_handlers import _find_for, _log

__all__ = ["register_histogram_handler", "histogram_handler_for", "histogram_handlers"]

_histogram_handlers: list[tuple[type, Callable[..., Any]]] = []


def register_histogram_handler(data_type: type, handler: Callable[..., Any]) -> None:
    """Register ``handler`` as the histogram handler for data of ``data_type``.

    A later registration for the same type replaces the earlier one.
    """
    _log.append(("histogram_handler", getattr(handler, "__name__", repr(handler)), data_type))
    for i, (known, _) in enumerate(_histogram_handlers):
        if known is data_type:
            _histogram_handlers[i] = (data_type, handler)
            return
    _histogram_handlers.append((data_type, handler))


def histogram_handlers() -> list[tuple[type, Callable[..., Any]]]:
    """The registered (data type, handler) pairs, in registration order."""
    return list(_histogram_handlers)


def histogram_handler_for(data: Any) -> Callable[..., Any]:
    """The histogram handler registered for the type of ``data``."""
    return _find_for(_histogram_handlers, data, "histogram handler")
