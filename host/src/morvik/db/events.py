"""Events of the host, delivered to subscribers in the order they subscribed."""

from __future__ import annotations

from enum import Enum
from typing import Any, Callable

Subscriber = Callable[["Events", Any], None]


class Events(Enum):
    DATASET_CREATED = "dataset_created"


_subscribers: dict[Events, list[Subscriber]] = {}


def subscribe(event: Events, callback: Subscriber) -> None:
    """Call ``callback(event, payload)`` whenever ``event`` is handled."""
    _subscribers.setdefault(event, []).append(callback)


def unsubscribe(event: Events, callback: Subscriber) -> None:
    """Stop calling ``callback`` for ``event``; unknown callbacks are ignored."""
    callbacks = _subscribers.get(event, [])
    if callback in callbacks:
        callbacks.remove(callback)


def handle_event(event: Events, payload: Any) -> None:
    """Deliver ``event`` with ``payload`` to its subscribers."""
    for callback in list(_subscribers.get(event, [])):
        callback(event, payload)
