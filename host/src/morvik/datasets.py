"""Dataset base classes and enumerations of the host."""

from __future__ import annotations

from enum import Enum
from typing import Generic, TypeVar

D = TypeVar("D")
T = TypeVar("T")


class DatasetSegment(Enum):
    TRAINING = "training"
    VALIDATION = "validation"
    TESTING = "testing"
    ALL = "all"


class DataBackend(Enum):
    PANDAS = "pandas"
    SPARK = "spark"


class AbstractDataset(Generic[D, T]):
    """Base of every dataset. Datasets compare and hash by identity."""


class SimpleDataset(AbstractDataset[D, T]):
    """A dataset of features, a target and optional predictions."""


class BiasDataset(SimpleDataset[D, T]):
    """A dataset that also carries a protected column."""


class PredictionCache(Generic[D, T]):
    """Holds a model's predictions for a dataset."""
