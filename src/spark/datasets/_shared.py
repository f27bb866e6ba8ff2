"""What the simple and the bias dataset share: their checksums, the datasets they derive by
``filter`` and their comparison of a column with another dataset's."""

from typing import Any, Dict, List, Optional, Sequence, cast

from pyspark.sql import DataFrame

from morvik.datasets import AbstractDataset, DatasetSegment

from ..utils import _TWO_TO_64, hash_sums
from .base_spark_dataset import BaseSparkDatasetMixin

_SEGMENT_KEYS = ("training_data", "validation_data", "testing_data")


def _checksum_text(value: int) -> str:
    """The value modulo 2**64 as 16 lowercase hexadecimal digits."""
    return format(value & (_TWO_TO_64 - 1), "016x")


def _store_checksums(dataset: BaseSparkDatasetMixin, is_algorithmic: bool) -> None:
    """Set the per-segment and the overall checksum texts of a dataset just built."""
    dataset._checksum = {}
    total = 0
    # The copies the dataset holds of its segments: hashing them computes (and holds) each
    # segment once. The base construction leaves no segment None: a missing one is an empty frame.
    segments = [dataset._held_training, dataset._held_validation, dataset._held_testing]
    values = [0, 0, 0] if is_algorithmic else hash_sums(segments)
    for key, value in zip(_SEGMENT_KEYS, values, strict=True):
        total += value
        dataset.checksum[key] = _checksum_text(value)
    dataset._overall_checksum = _checksum_text(total)


def _derived_feature_names(dataset: BaseSparkDatasetMixin, extra: Sequence[str] = ()) -> List[str]:
    """The feature names of a dataset derived from ``dataset`` by ``filter``.

    The derived frames keep every column of the source, so beside the source's
    features they name, once each, the extra names and the prediction column
    (which the derived dataset keeps as its prediction column).
    """
    names = list(dataset.all_feature_names)
    for name in extra:
        if name not in names and name != dataset.target_name:
            names.append(name)
    if dataset.has_predictions and dataset.prediction_name not in names:
        names.append(cast(str, dataset.prediction_name))
    return names


def _filtered_segments(
    dataset: BaseSparkDatasetMixin, condition: str, dataset_segment: DatasetSegment
) -> List[Optional[DataFrame]]:
    """The source's segments filtered by ``condition``, None for those not chosen.

    The filters read the segments the source was given, not the copies it holds: a dataset
    whose segments read copies already held would group its rows into other partitions
    (Spark coalesces held partitions by where they are held).
    """
    chosen: List[Optional[DataFrame]] = []
    # Unlike a query, which reads all data for any value but the three segments, a filter
    # derives only the segments named: ALL names the three.
    for member in (DatasetSegment.TRAINING, DatasetSegment.VALIDATION, DatasetSegment.TESTING):
        if dataset_segment == DatasetSegment.ALL or dataset_segment == member:
            # A segment's parts always hold the frame the dataset was given for it.
            given = cast(DataFrame, dataset._segment_parts(member).given)
            chosen.append(given.filter(condition))
        else:
            chosen.append(None)
    return chosen


def _derived_keywords(
    dataset: BaseSparkDatasetMixin,
    condition: str,
    dataset_segment: DatasetSegment,
    extra: Sequence[str] = (),
) -> Dict[str, Any]:
    """The keywords that build the dataset ``filter`` derives from ``dataset``: its segments
    filtered, its roles, its history and its name with the condition; no checksum is hashed."""
    training, validation, testing = _filtered_segments(dataset, condition, dataset_segment)
    return dict(
        training_data=training,
        validation_data=validation,
        testing_data=testing,
        feature_names=_derived_feature_names(dataset, extra),
        categorical_features=dataset.categorical_features,
        continuous_features=dataset.continuous_features,
        date_features=dataset.date_feature_names,
        id_features=dataset.id_feature_names,
        history=dataset.history,
        target_name=dataset.target_name,
        prediction_name=dataset.prediction_name,
        name=str(dataset.name) + "|" + str(condition),
        target_categorical=dataset.target_categorical,
        is_algorithmic=True,
    )


def _same_values(this: DataFrame, other: DataFrame) -> bool:
    """Whether ``this`` has no row without a counterpart in ``other``."""
    return len(this.exceptAll(other).take(1)) == 0


def _same_column(
    dataset: BaseSparkDatasetMixin, other_dataset: AbstractDataset[DataFrame, DataFrame], afeature: str
) -> bool:
    """Whether the feature (or the target) ``afeature`` holds the same values in both datasets."""
    # The host's abstract dataset declares no members: every dataset of the host answers these.
    if afeature != dataset.target_name:
        return _same_values(dataset.feature(afeature), other_dataset.feature(afeature))  # type: ignore[attr-defined]
    return _same_values(dataset.target, other_dataset.target)  # type: ignore[attr-defined]
