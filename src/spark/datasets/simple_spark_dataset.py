from typing import List, Optional, Sequence, Tuple, Union

from pyspark.sql.dataframe import DataFrame

# The module's surface binds these names; they stay bound here whatever the code below uses.
from pyspark.sql.functions import col, lit, shiftright, when, xxhash64  # noqa: F401
from pyspark.sql.functions import sum as spark_sum  # noqa: F401

from morvik.datasets import AbstractDataset, DatasetSegment, PredictionCache, SimpleDataset

from .._names import column  # noqa: F401
from ..utils import hash_df  # noqa: F401  (the segment checksums are hash_df values)
from ._shared import _derived_keywords, _same_column, _store_checksums
from .base_spark_dataset import BaseSparkDatasetMixin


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
        return _same_column(self, other_dataset, afeature)

    def filter(
        self, condition: str, dataset_segment: DatasetSegment = DatasetSegment.ALL
    ) -> "SimpleSparkDataset":
        return SimpleSparkDataset(**_derived_keywords(self, condition, dataset_segment))

    def cache_predictions(self, predictions: DataFrame, prediction_name: str, condition: str) -> None:
        frame = predictions.filter(condition) if condition != "" else predictions
        if self._prediction_cache is None:
            self._prediction_cache = SimpleSparkPredictionCache(frame, self.target_name, prediction_name)
        else:
            self._prediction_cache.set_cache(frame, self.target_name, prediction_name)

    def get_predictions_cache(self) -> Optional[SimpleSparkPredictionCache]:
        return self._prediction_cache
