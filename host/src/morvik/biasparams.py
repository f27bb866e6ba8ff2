"""Bias settings of the host."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Optional


@dataclass
class BiasParams:
    protected: Optional[str] = None
    privileged: Any = None
    unprivileged: Any = None
    positive_outcome_label: Any = None
    negative_outcome_label: Any = None
