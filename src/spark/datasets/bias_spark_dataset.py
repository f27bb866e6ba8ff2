from functools import lru_cache
from typing import Any, List, Optional, Sequence, Tuple, Union

from pyspark.sql.dataframe import DataFrame

from morvik.datasets import AbstractDataset, BiasDataset, DatasetSegment, PredictionCache

from .._names import column
from ..utils import hash_df  # noqa: F401  (the segment values are hash_df values)
from ._shared import _derived_keywords, _same_column, _same_values, _store_checksums
from .base_spark_dataset import BaseSparkDatasetMixin


@lru_cache(maxsize=128)
def _cached_data(cache: "BiasSparkPredictionCache", frame: DataFrame, condition: str) -> DataFrame:
    # Keyed by the frame the cache holds as well, so that a refresh with a new
    # frame never answers from a frame built over the replaced one.
    if condition == "":
        return frame
    return frame.filter(condition)


class BiasSparkPredictionCache(PredictionCache[DataFrame, DataFrame]):
    def __init__(self, df: DataFrame, target_label: str, protected_label: str, predicted_label: str):
        self.set_cache(df, target_label, protected_label, predicted_label)

    def get_data(self, condition: str = "") -> DataFrame:
        return _cached_data(self, self._cache, condition)

    def get_target(self, condition: str = "") -> Union[DataFrame, str]:
        return self._target_label

    def get_protected(self, condition: str = "") -> Optional[Union[DataFrame, str]]:
        return self._protected_label

    def get_predicted(self, condition: str = "") -> Union[DataFrame, str]:
        return self._predicted_label

    def set_cache(self, df: DataFrame, target_label: str, protected_label: str, predicted_label: str):
        self._cache = df.cache()
        self._target_label = target_label
        self._protected_label = protected_label
        self._predicted_label = predicted_label


class BiasSparkDataset(BaseSparkDatasetMixin, BiasDataset[DataFrame, DataFrame]):
    """
    Implementation of the BiasDataset class using spark dataframes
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
        protected_name: Optional[str] = None,
        prediction_name: Optional[str] = None,
        name: Optional[str] = None,
        target_categorical: bool = True,
        retain_protected_feature: bool = False,
        is_algorithmic: bool = False,
    ):
        super().__init__(
            training_data=training_data,
            validation_data=validation_data,
            testing_data=testing_data,
            feature_names=feature_names,
            categorical_features=categorical_features,
            continuous_features=continuous_features,
            id_features=id_features,
            date_features=date_features,
            history=history,
            target_name=target_name,
            prediction_name=prediction_name,
            target_categorical=target_categorical,
            name=name,
        )
        if protected_name is None:
            raise ValueError("Protected name not provided")
        if protected_name not in self._training_data.columns:
            raise ValueError("Protected name not present in training data.")
        if protected_name not in self._validation_data.columns:
            raise ValueError("Protected name not present in validation data.")
        if protected_name not in self._testing_data.columns:
            raise ValueError("Protected name not present in testing data.")
        self._protected_name = protected_name
        if not retain_protected_feature:
            self._non_id_date_features.remove(self.protected_name)
        _store_checksums(self, is_algorithmic)
        self._retain_protected_feature = retain_protected_feature
        self._prediction_cache = None

    @property
    def protected_name(self) -> str:
        return self._protected_name

    @property
    def protected_training(self) -> DataFrame:
        return self._held_training.select(column(self.protected_name))

    @property
    def protected_validation(self) -> DataFrame:
        return self._held_validation.select(column(self.protected_name))

    @property
    def protected_testing(self) -> DataFrame:
        return self._held_testing.select(column(self.protected_name))

    @property
    def protected(self) -> DataFrame:
        return self._all_data.select(column(self.protected_name))

    def get_restricted_features(self) -> Tuple[str, ...]:
        restricted = super().get_restricted_features()
        if self._retain_protected_feature:
            return restricted
        return tuple(restricted) + (self.protected_name,)

    def compare_feature(self, other_dataset: AbstractDataset[DataFrame, DataFrame], afeature: str):
        if self.number_of_samples != other_dataset.number_of_samples:
            return False
        if afeature == self.protected_name:
            if not isinstance(other_dataset, BiasDataset):
                return False
            return _same_values(self.protected, other_dataset.protected)
        return _same_column(self, other_dataset, afeature)

    def get_metric_calculation_params(self, condition: str = "") -> Tuple:
        calculation_features = list(self._non_id_date_features)
        calculation_features.append(self.target_name)
        # A retained protected column may already be among the features: name it once.
        if self.protected_name not in calculation_features:
            calculation_features.append(self.protected_name)
        if self.has_predictions and self.prediction_name not in calculation_features:
            calculation_features.append(self.prediction_name)
        frame = self._held_validation if condition == "" else self._held_validation.filter(condition)
        frame = frame.select(*[column(name) for name in calculation_features])
        return frame, self.prediction_name, self.target_name, [self.protected_name]

    def get_protected_metric_calculation_params(self, condition: str = "") -> Any:
        return self.protected_name

    def filter(
        self, condition: str, dataset_segment: DatasetSegment = DatasetSegment.ALL
    ) -> "BiasSparkDataset":
        return BiasSparkDataset(
            **_derived_keywords(self, condition, dataset_segment, [self.protected_name]),
            protected_name=self.protected_name,
            retain_protected_feature=self._retain_protected_feature,
        )

    def get_segment_data(
        self, name: str, dataset_segment: DatasetSegment = DatasetSegment.ALL, mask: str = ""
    ):
        if name != self.protected_name:
            return super().get_segment_data(name=name, dataset_segment=dataset_segment, mask=mask)
        segment = self._segment_frame(dataset_segment)
        if mask != "":
            segment = segment.filter(mask)
        return segment.select(column(self.protected_name))

    def cache_predictions(self, predictions: DataFrame, prediction_name: str, condition: str) -> None:
        frame = predictions.filter(condition) if condition != "" else predictions
        if self._prediction_cache is None:
            self._prediction_cache = BiasSparkPredictionCache(
                frame, self.target_name, self.protected_name, prediction_name
            )
        else:
            self._prediction_cache.set_cache(frame, self.target_name, self.protected_name, prediction_name)

    def get_predictions_cache(self) -> Optional[BiasSparkPredictionCache]:
        return self._prediction_cache
