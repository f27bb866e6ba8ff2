"""Data-profile records of the host."""

from __future__ import annotations

from dataclasses import dataclass, field
from enum import Enum
from typing import Any, Optional


class FeatureType(Enum):
    Continuous = "continuous"
    Categorical = "categorical"
    ID = "id"
    Date = "date"


@dataclass
class FeatureDataProfile:
    feature: str
    condition: str
    type: FeatureType
    minimum: Any
    maximum: Any
    distinct_values: int
    missing_values: int
    missing_values_percentage: float


@dataclass
class DataProfile:
    name: str
    hash: str
    feature_profiles: list[FeatureDataProfile] = field(default_factory=list)

    def add_feature_profile(self, profile: FeatureDataProfile) -> None:
        self.feature_profiles.append(profile)

    def feature_profile(self, feature: str) -> Optional[FeatureDataProfile]:
        """The first profile recorded for ``feature``, or None."""
        return next((p for p in self.feature_profiles if p.feature == feature), None)
