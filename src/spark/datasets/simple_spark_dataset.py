from typing import List, Optional, Sequence, Tuple, Union

from pyspark.sql.dataframe import DataFrame
from pyspark.sql.functions import col, lit, shiftright, when, xxhash64
from pyspark.sql.functions import sum as spark_sum

from morvik.datasets import AbstractDataset, DatasetSegment, PredictionCache, SimpleDataset

from .._names import column
from ..utils import hash_df  # noqa: F401  (the segment values below are hash_df values)
from .base_spark_dataset import BaseSparkDatasetMixin

_SEGMENT_KEYS = ("training_data", "validation_data", "testing_data")
_TWO_TO_64 = 1 << 64
# A row's 64-bit hash is summed in three pieces: its low 21 bits, its next 21 bits and its top
# 22 bits (signed). Summed as longs, pieces this small stay exact for up to 2**41 rows, which no
# sum of a long can overflow, so the sums are the same whatever the ANSI setting.
_PIECE_BITS = 21
_PIECE_MASK = (1 << _PIECE_BITS) - 1


def _hash_values(frames: List[DataFrame]) -> List[int]:
    """``hash_df`` of each frame, all of them in one Spark job: the sum of the frame's row
    hashes as a signed 64-bit value (wrapped modulo 2**64), 0 for a frame without rows."""
    tagged = None
    for position, frame in enumerate(frames):
        hashes = frame.select(
            lit(position).alias("frame"), xxhash64(*[column(c) for c in frame.columns]).alias("hash")
        )
        tagged = hashes if tagged is None else tagged.union(hashes)
    row_hash = col("hash")
    pieces = [
        row_hash.bitwiseAND(_PIECE_MASK),
        shiftright(row_hash, _PIECE_BITS).bitwiseAND(_PIECE_MASK),
        shiftright(row_hash, 2 * _PIECE_BITS),
    ]
    totals = tagged.agg(
        *[spark_sum(when(col("frame") == i, piece)) for i in range(len(frames)) for piece in pieces]
    ).first()
    values = []
    for i in range(len(frames)):
        # A null sum: the frame has no rows.
        low, middle, high = (0 if total is None else total for total in totals[3 * i : 3 * i + 3])
        wrapped = (low + (middle << _PIECE_BITS) + (high << (2 * _PIECE_BITS))) % _TWO_TO_64
        values.append(wrapped - _TWO_TO_64 if wrapped >= 1 << 63 else wrapped)
    return values


def _checksum_text(value: int) -> str:
    """The value modulo 2**64 as 16 lowercase hexadecimal digits."""
    return format(value & 18446744073709551615, "016x")


def _store_checksums(dataset: BaseSparkDatasetMixin, is_algorithmic: bool) -> None:
    """Set the per-segment and the overall checksum texts of a dataset just built."""
    dataset._checksum = {}
    total = 0
    # The copies the dataset holds of its segments: hashing them computes (and holds) each
    # segment once. The base construction leaves no segment None: a missing one is an empty frame.
    segments = [dataset._held_training, dataset._held_validation, dataset._held_testing]
    values = [0, 0, 0] if is_algorithmic else _hash_values(segments)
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
        names.append(dataset.prediction_name)
    return names


def _filtered_segments(dataset: BaseSparkDatasetMixin, condition: str, dataset_segment: DatasetSegment):
    """The source's segments filtered by ``condition``, None for those not chosen.

    The filters read the segments the source was given, not the copies it holds: a dataset
    whose segments read copies already held would group its rows into other partitions
    (Spark coalesces held partitions by where they are held).
    """
    chosen = []
    # Unlike a query, which reads all data for any value but the three segments, a filter
    # derives only the segments named: ALL names the three.
    for member in (DatasetSegment.TRAINING, DatasetSegment.VALIDATION, DatasetSegment.TESTING):
        if dataset_segment == DatasetSegment.ALL or dataset_segment == member:
            chosen.append(dataset._segment_parts(member).given.filter(condition))
        else:
            chosen.append(None)
    return chosen


def _same_values(this: DataFrame, other: DataFrame) -> bool:
    """Whether ``this`` has no row without a counterpart in ``other``."""
    return len(this.exceptAll(other).take(1)) == 0


class SimpleSparkPredictionCache(PredictionCache[DataFrame, DataFrame]):
    def __init__(self, df: DataFrame, target_label: str, predicted_label: str):
        self.set_cache(df, target_label, predicted_label)

    def get_data(self, condition: str = "") -> DataFrame:
        if condition == "":
            return self._cache
        return self._cache.filter(condition)

    def get_target(self, condition: str = "") -> Union[DataFrame, str]:
        return self._target_label

    def get_protected(self, condition: str = "") -> Optional[Union[DataFrame, str]]:
        pass

    def get_predicted(self, condition: str = "") -> Union[DataFrame, str]:
        return self._predicted_label

    def set_cache(self, df: DataFrame, target_label: str, predicted_label: str):
        self._cache = df.cache()
        self._target_label = target_label
        self._predicted_label = predicted_label


class SimpleSparkDataset(BaseSparkDatasetMixin, SimpleDataset[DataFrame, DataFrame]):
    """
    Implementation of the Simple dataset class using spark dataframes
    """

    def __init__(
        self,
        training_data: Optional[DataFrame] = None,
        validation_data: Optional[DataFrame] = None,
        testing_data: Optional[DataFrame] = None,
        feature_names: Optional[Sequence[str]] = None,
        categorical_features: Optional[Sequence[str]] = None,
        continuous_features: Optional[Sequence[str]] = None,
        date_features: Optional[Sequence[str]] = None,
        id_features: Optional[Sequence[str]] = None,
        history: Optional[List[Tuple[str, str, dict]]] = None,
        target_name: Optional[str] = None,
        prediction_name: Optional[str] = None,
        name: Optional[str] = None,
        target_categorical: bool = True,
        is_algorithmic: bool = False,
    ):
        super().__init__(
            training_data=training_data,
            validation_data=validation_data,
            testing_data=testing_data,
            feature_names=feature_names,
            categorical_features=categorical_features,
            continuous_features=continuous_features,
            date_features=date_features,
            id_features=id_features,
            history=history,
            target_name=target_name,
            prediction_name=prediction_name,
            name=name,
            target_categorical=target_categorical,
        )
        _store_checksums(self, is_algorithmic)
        self._prediction_cache = None

    def compare_feature(self, other_dataset: AbstractDataset[DataFrame, DataFrame], afeature: str):
        if self.number_of_samples != other_dataset.number_of_samples:
            return False
        if afeature != self.target_name:
            return _same_values(self.feature(afeature), other_dataset.feature(afeature))
        return _same_values(self.target, other_dataset.target)

    def filter(
        self, condition: str, dataset_segment: DatasetSegment = DatasetSegment.ALL
    ) -> "SimpleSparkDataset":
        training, validation, testing = _filtered_segments(self, condition, dataset_segment)
        return SimpleSparkDataset(
            training_data=training,
            validation_data=validation,
            testing_data=testing,
            feature_names=_derived_feature_names(self),
            categorical_features=self.categorical_features,
            continuous_features=self.continuous_features,
            date_features=self.date_feature_names,
            id_features=self.id_feature_names,
            history=self.history,
            target_name=self.target_name,
            prediction_name=self.prediction_name,
            name=str(self.name) + "|" + str(condition),
            target_categorical=self.target_categorical,
            is_algorithmic=True,
        )

    def cache_predictions(self, predictions: DataFrame, prediction_name: str, condition: str) -> None:
        frame = predictions.filter(condition) if condition != "" else predictions
        if self._prediction_cache is None:
            self._prediction_cache = SimpleSparkPredictionCache(frame, self.target_name, prediction_name)
        else:
            self._prediction_cache.set_cache(frame, self.target_name, prediction_name)

    def get_predictions_cache(self) -> Optional[SimpleSparkPredictionCache]:
        return self._prediction_cache
