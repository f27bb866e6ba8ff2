"""Define Abstract Dataset class"""

import math  # noqa: F401
import uuid
from functools import lru_cache
from numbers import Number  # noqa: F401
from typing import Any, Dict, Iterable, List, Optional, Sequence, Tuple  # noqa: F401

import pandas as pd
import pyspark.sql.functions as F  # noqa: F401
from pyspark.sql import SparkSession
from pyspark.sql.dataframe import DataFrame
from pyspark.sql.functions import col, format_string, lit  # noqa: F401
from pyspark.sql.functions import count as spark_count  # noqa: F401
from pyspark.sql.functions import max as spark_max  # noqa: F401
from pyspark.sql.functions import mean as spark_mean  # noqa: F401
from pyspark.sql.functions import min as spark_min  # noqa: F401
from pyspark.sql.functions import stddev as spark_std  # noqa: F401
from pyspark.sql.types import (
    ByteType,
    DecimalType,
    DoubleType,
    FloatType,
    IntegerType,
    LongType,
    ShortType,
    StringType,  # noqa: F401
    StructType,
)

from morvik.dataprofile import DataProfile, FeatureDataProfile, FeatureType  # noqa: F401
from morvik.datasets import AbstractDataset, DataBackend, DatasetSegment  # noqa: F401
from morvik.utils import ensure_mutual_exclusion
from spark._names import column
from spark.utils import computeNumericHistogram  # noqa: F401


def _columns(names: Iterable[str]) -> list:
    """Column references to exactly the given names, in their order."""
    return [column(n) for n in names]


class BaseSparkDatasetMixin:
    """
    Spark Dataset Mixin
    """

    spark_numeric_types = [
        ByteType().typeName(),
        ShortType().typeName(),
        IntegerType().typeName(),
        LongType().typeName(),
        FloatType().typeName(),
        DoubleType().typeName(),
        DecimalType().typeName(),
    ]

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
        predictions_categorical: bool = True,
    ):
        if feature_names is None:
            raise ValueError("No feature names specified.")

        if categorical_features is None:
            categorical_features = []
        if continuous_features is None:
            continuous_features = []
        if date_features is None:
            date_features = []
        if id_features is None:
            id_features = []

        self._history = history if history is not None else []

        first_given = next(
            (seg for seg in (training_data, validation_data, testing_data) if seg is not None), None
        )
        if first_given is None:
            raise ValueError("Expected training, validation or test data.")
        schema = first_given.schema

        # The active session is per thread; a frame built on another thread still
        # carries its own live session.
        session = SparkSession.getActiveSession()
        if session is None:
            session = getattr(first_given, "sparkSession", None)
        if session is None:
            raise ValueError("Unable to create spark session.")

        self.empty_pred = session.createDataFrame([], StructType())

        if training_data is None:
            training_data = session.createDataFrame([], schema=schema)
        if validation_data is None:
            validation_data = session.createDataFrame([], schema=schema)
        if testing_data is None:
            testing_data = session.createDataFrame([], schema=schema)

        if target_name is None:
            target_name = training_data.columns[-1]

        segments = (
            (training_data, " not in training data"),
            (validation_data, " not in validation data"),
            (testing_data, " not in test data"),
        )
        for segment, missing in segments:
            if target_name not in segment.columns:
                raise ValueError(f"{target_name}{missing}")
        if prediction_name is not None:
            for segment, missing in segments:
                if prediction_name not in segment.columns:
                    raise ValueError(f"{prediction_name}{missing}")

        known = set(feature_names)
        role_lists = (
            (categorical_features, 'Categorical feature "{}" not present in features.'),
            (continuous_features, 'Continuous feature" {}" not present in features.'),
            (date_features, 'Date feature" {}" not present in features.'),
            (id_features, 'ID feature" {}" not present in features.'),
        )
        for names, message in role_lists:
            for feature in set(names):
                if feature not in known:
                    raise ValueError(message.format(feature))

        both = list(set(categorical_features) & set(continuous_features))
        if both:
            raise ValueError(f"Features {both} are bothcategorical and continuous.")

        id_or_date = set(id_features) | set(date_features)
        categorical_features = list(set(categorical_features) - id_or_date)
        continuous_features = list(set(continuous_features) - id_or_date)

        self._training_data = training_data
        self._validation_data = validation_data
        self._testing_data = testing_data
        self._feature_names = list(feature_names)
        self._categorical_features = list(categorical_features)
        self._continuous_features = list(continuous_features)
        self._date_features = list(date_features)
        self._id_features = list(id_features)
        self._target_categorical = target_categorical
        self._target_name = target_name
        self._prediction_name = prediction_name
        self._prediction_categorical = predictions_categorical

        self._id = str(uuid.uuid4())
        self._name = name if name is not None else self.id

        self._overall_checksum = ""
        self._checksum = {}

        kinds = (
            set(self._categorical_features)
            | set(self._continuous_features)
            | set(self._id_features)
            | set(self._date_features)
        )
        without_kind = {f for f in self._feature_names if f not in kinds}
        if without_kind:
            raise ValueError(f"Category of features {without_kind} not specified.")

        training_columns = self._training_data.columns
        if len(self._feature_names) + 1 != len(training_columns):
            raise ValueError(
                f"Expecting {len(training_columns) - 1} feature names but you provided "
                f"{len(self._feature_names)}."
            )
        validation_columns = self._validation_data.columns
        if validation_columns != training_columns:
            raise ValueError(
                f"Expecting {len(training_columns)} features in validationdata but you provided "
                f"{len(validation_columns)}."
            )
        testing_columns = self._testing_data.columns
        if testing_columns != training_columns:
            raise ValueError(
                f"Expecting {len(training_columns)} features in testdata but you provided "
                f"{len(testing_columns)}."
            )

        self._all_data = self._training_data.union(self._validation_data).union(self._testing_data)
        # Coalescing only ever narrows: aim at the widest segment so that a large
        # training segment beside a small (or empty, partition-less) validation
        # frame keeps its parallelism, and never ask for zero partitions.
        partitions = max(
            self._validation_data.rdd.getNumPartitions(),
            self._training_data.rdd.getNumPartitions(),
            self._testing_data.rdd.getNumPartitions(),
            1,
        )
        self._all_data = self._all_data.coalesce(partitions).persist()

        date_names = self.date_feature_names
        self._non_id_date_features = [
            f
            for f in self._feature_names
            if f not in self._id_features
            and f not in date_names
            and f != self._target_name
            and f != self._prediction_name
        ]

    @property
    def data_backend(self) -> DataBackend:
        return DataBackend.SPARK

    @property
    def overall_checksum(self) -> str:
        return self._overall_checksum

    @property
    def checksum(self) -> Dict[str, str]:
        return self._checksum

    @property
    def history(self) -> List[Tuple[str, str, dict]]:
        return self._history

    @property
    def id(self) -> str:
        return self._id

    @property
    def name(self) -> str:
        return self._name

    @property
    def number_of_features(self) -> int:
        return len(self.feature_names)

    @property
    def number_of_id_features(self) -> int:
        return len(self._id_features)

    @property
    def number_of_date_features(self) -> int:
        return len(self._date_features)

    # Row counts are whole-segment Spark jobs; the memo runs each once per dataset.
    @property
    @lru_cache(maxsize=128)  # noqa: B019
    def number_of_samples(self) -> int:
        return self._all_data.count()

    @property
    @lru_cache(maxsize=128)  # noqa: B019
    def number_of_training_samples(self) -> int:
        return self._training_data.count()

    @property
    @lru_cache(maxsize=128)  # noqa: B019
    def number_of_validation_samples(self) -> int:
        return self._validation_data.count()

    @property
    @lru_cache(maxsize=128)  # noqa: B019
    def number_of_testing_samples(self) -> int:
        return self._testing_data.count()

    @property
    def all_features(self) -> DataFrame:
        return self._all_data.select(_columns(list(self.all_feature_names)))

    @property
    def features(self) -> DataFrame:
        return self._all_data.select(_columns(self._non_id_date_features))

    @property
    def id_features(self) -> DataFrame:
        return self._all_data.select(_columns(self._id_features))

    @property
    def date_features(self) -> DataFrame:
        return self._all_data.select(_columns(self._date_features))

    @property
    def features_training(self) -> DataFrame:
        return self._training_data.select(_columns(self._non_id_date_features))

    @property
    def id_features_training(self) -> DataFrame:
        return self._training_data.select(_columns(self._id_features))

    @property
    def date_features_training(self) -> DataFrame:
        return self._training_data.select(_columns(self._date_features))

    @property
    def target_training(self) -> DataFrame:
        return self._training_data.select(column(self._target_name))

    @property
    def features_validation(self) -> DataFrame:
        return self._validation_data.select(_columns(self._non_id_date_features))

    @property
    def id_features_validation(self) -> DataFrame:
        return self._validation_data.select(_columns(self._id_features))

    @property
    def date_features_validation(self) -> DataFrame:
        return self._validation_data.select(_columns(self._date_features))

    @property
    def target_validation(self) -> DataFrame:
        return self._validation_data.select(column(self._target_name))

    @property
    def features_testing(self) -> DataFrame:
        return self._testing_data.select(_columns(self._non_id_date_features))

    @property
    def id_features_testing(self) -> DataFrame:
        return self._testing_data.select(_columns(self._id_features))

    @property
    def date_features_testing(self) -> DataFrame:
        return self._testing_data.select(_columns(self._date_features))

    @property
    def target_testing(self) -> DataFrame:
        return self._testing_data.select(column(self._target_name))

    @property
    def target(self) -> DataFrame:
        return self._all_data.select(column(self._target_name))

    def _prediction_of(self, segment: DataFrame) -> DataFrame:
        if not self.has_predictions:
            return self.empty_pred
        prediction_name = self._prediction_name
        if prediction_name is None:
            return self.empty_pred
        return segment.select(column(prediction_name))

    @property
    def prediction(self) -> DataFrame:
        return self._prediction_of(self._all_data)

    @property
    def prediction_training(self) -> DataFrame:
        return self._prediction_of(self._training_data)

    @property
    def prediction_validation(self) -> DataFrame:
        return self._prediction_of(self._validation_data)

    @property
    def prediction_testing(self) -> DataFrame:
        return self._prediction_of(self._testing_data)

    @property
    def prediction_name(self) -> Optional[str]:
        return self._prediction_name

    @property
    def prediction_categorical(self) -> bool:
        if not self.has_predictions:
            return self.target_categorical
        return self._prediction_categorical

    @property
    def has_predictions(self) -> bool:
        return self._prediction_name is not None

    @property
    def categorical_features(self) -> Tuple[str, ...]:
        """Return the names of the categorical features stored in the dataset

        Returns:
            Tuple[str, ...]: The names of the categorical features, in stored order
        """
        return tuple(self._categorical_features)

    @categorical_features.setter
    def categorical_features(self, value: Sequence[str]):
        self._set_categories(value, own="_categorical_features", other="_continuous_features")

    @property
    def continuous_features(self) -> Tuple[str, ...]:
        """Returns the names of the continuous features stored in the dataset

        Returns:
            Tuple[str, ...]: The names of the continuous features, in stored order
        """
        return tuple(self._continuous_features)

    @continuous_features.setter
    def continuous_features(self, value: Sequence[str]):
        self._set_categories(value, own="_continuous_features", other="_categorical_features")

    def _set_categories(self, value: Sequence[str], own: str, other: str) -> None:
        """Make the names of ``value`` the kind stored in ``own`` and the remaining plain features
        the kind stored in ``other``."""
        new_names = set(value)
        allowed = set(self._feature_names) | set(self.get_restricted_features())
        unknown = new_names - allowed
        if unknown:
            raise ValueError(f"Feature(s) {unknown} not in dataset features.")
        new_names -= set(self.get_restricted_features())
        setattr(self, own, list(new_names))
        setattr(
            self,
            other,
            list(set(self._feature_names) - new_names - set(self._id_features) - set(self._date_features)),
        )
        ensure_mutual_exclusion(getattr(self, own), [self._id_features, self._date_features])

    @property
    def all_feature_names(self) -> Tuple[str, ...]:
        """Return the names of the features stored in the dataset

        Returns:
            Tuple[str, ...]: The feature names in stored order, id and date features included,
            without the target and prediction columns
        """
        restricted = self.get_restricted_features()
        return tuple(f for f in self._feature_names if f not in restricted)

    @property
    def feature_names(self) -> Tuple[str, ...]:
        """Return the names of the features stored in the dataset excluding the
        id and date features

        Returns:
            Tuple[str, ...]: The feature names in stored order, without the id and date features
            and without the target and prediction columns
        """
        restricted = self.get_restricted_features()
        return tuple(
            f
            for f in self._feature_names
            if f not in self._id_features and f not in self._date_features and f not in restricted
        )

    @property
    def id_feature_names(self) -> Tuple[str, ...]:
        """Return the names of the features that store ids

        Returns:
            Tuple[str, ...]: The id feature names, in stored order
        """
        return tuple(self._id_features)

    @property
    def date_feature_names(self) -> Tuple[str, ...]:
        """Return the names of the features that store dates

        Returns:
            Tuple[str, ...]: The date feature names, in stored order
        """
        return tuple(self._date_features)

    @property
    def target_categorical(self) -> bool:
        return self.is_target_categorical()

    @property
    def target_name(self) -> str:
        return self._target_name

    def feature(self, name: str, mask: str = "") -> DataFrame:
        """Returns all data in the dataset for the specified feature.

        Args:
            name: The name of the feature.

        Returns:
            Column: The data for the specified feature
        """
        if mask == "":
            return self._all_data.select(column(name))
        try:
            return self._all_data.filter(mask).select(column(name))
        except Exception:
            raise ValueError(f'Problem with mask "{mask}" for feature "{name}"')  # noqa: B904

    def feature_training(self, name: str, mask: str = "") -> DataFrame:
        """Returns training data for the specified feature.

        Args:
            name: The name of the feature.

        Returns:
            Any The training data for the specified feature
        """
        return self._masked_column(self._training_data, name, mask)

    def feature_validation(self, name: str, mask: str = "") -> DataFrame:
        """Returns validation data for the specified feature.

        Args:
            name: The name of the feature.

        Returns:
            Any: The validation data for the specified feature
        """
        return self._masked_column(self._validation_data, name, mask)

    def feature_testing(self, name: str, mask: str = "") -> DataFrame:
        """Returns testing data for the specified feature.

        Args:
            name: The name of the feature.

        Returns:
            Any The testing data for the specified feature
        """
        return self._masked_column(self._testing_data, name, mask)

    @staticmethod
    def _masked_column(segment: DataFrame, name: str, mask: str) -> DataFrame:
        # The filter runs on the whole segment first, so the mask may name any of its columns.
        if mask == "":
            return segment.select(column(name))
        return segment.filter(mask).select(column(name))

    def is_target_categorical(self) -> bool:
        return self._target_categorical

    def is_numerical(self, afeature: str) -> bool:
        for field in self._all_data.schema.fields:
            if field.name == afeature:
                return field.dataType.typeName() in self.spark_numeric_types
        return None

    def is_categorical_feature(self, afeature: str) -> bool:
        return afeature in self._categorical_features

    def is_continuous_feature(self, afeature: str) -> bool:
        return afeature in self._continuous_features

    def is_target_continuous(self) -> bool:
        return not self._target_categorical

    def is_id_feature(self, afeature: str) -> bool:
        return afeature in self._id_features

    def is_date_feature(self, afeature: str) -> bool:
        return afeature in self._date_features

    def get_restricted_features(self) -> Tuple[str, ...]:
        prediction_name = self.prediction_name
        if prediction_name is not None:
            return (self._target_name, prediction_name)
        return (self._target_name,)

    def to_dataframe(self) -> pd.DataFrame:
        """Return this dataset as a Pandas Dataframe instance"""
        return self._all_data.toPandas()

    # -- analyses --
