"""The Spark dataset of features, a target and optional predictions, with its prediction cache."""

from typing import List, Optional, Sequence, Tuple, Union

from pyspark.sql.dataframe import DataFrame

# The module's surface binds these names; they stay bound here whatever the code below uses.
from pyspark.sql.functions import col, lit, shiftright, when, xxhash64  # noqa: F401
from pyspark.sql.functions import sum as spark_sum  # noqa: F401

from morvik.datasets import AbstractDataset, DatasetSegment, PredictionCache, SimpleDataset

from .._checks import require_running_session
from .._names import column  # noqa: F401
from ..utils import hash_df  # noqa: F401  (the segment checksums are hash_df values)
from ._shared import _derived_keywords, _same_column, _store_checksums
from .base_spark_dataset import BaseSparkDatasetMixin


class SimpleSparkPredictionCache(PredictionCache[DataFrame, DataFrame]):
    """A model's predictions for a simple Spark dataset, with the names of their target and
    prediction columns."""

    def __init__(self, df: DataFrame, target_label: str, predicted_label: str):
        """Hold ``df``, marked for caching by Spark, with its column names."""
        self.set_cache(df, target_label, predicted_label)

    def get_data(self, condition: str = "") -> DataFrame:
        """The predictions, filtered by ``condition`` (a Spark SQL filter expression) unless it is
        the empty text. Refused with a RuntimeError once their Spark session is stopped.
        """
        require_running_session(self._cache, "the predictions")
        if condition == "":
            return self._cache
        return self._cache.filter(condition)

    def get_target(self, condition: str = "") -> Union[DataFrame, str]:
        """The name of the target column of the predictions (whatever the condition)."""
        return self._target_label

    def get_protected(self, condition: str = "") -> Optional[Union[DataFrame, str]]:
        """None: a simple dataset has no protected column."""
        pass

    def get_predicted(self, condition: str = "") -> Union[DataFrame, str]:
        """The name of the prediction column of the predictions (whatever the condition)."""
        return self._predicted_label

    def set_cache(self, df: DataFrame, target_label: str, predicted_label: str):
        """Replace the predictions (marked for caching by Spark) and the column names; a frame of
        a stopped Spark session is refused with a RuntimeError."""
        require_running_session(df, "the predictions")
        self._cache = df.cache()
        self._target_label = target_label
        self._predicted_label = predicted_label


class SimpleSparkDataset(BaseSparkDatasetMixin, SimpleDataset[DataFrame, DataFrame]):
    """
    Implementation of the Simple dataset class using spark dataframes

    Build one with ``SimpleSparkDatasetBuilder``: its one-call ``dataset(frame, label=...)``
    splits one DataFrame at random and ``datasets(training_features=..., ...)`` takes frames
    already split; its factories (``from_spark_dataframe``, ``from_split_spark_dataframes``)
    and steps (``add_...``, then ``build()``) set every role.

    A dataset holds a training, a validation and a testing segment of the same columns, and
    their roles: features (categorical, continuous, id and date ones), a target and an
    optional prediction column (always categorical here). It keeps a persisted copy of each
    segment and of all three together, from which its selections (``features``, ``target``,
    ``features_training``, ``feature(name)``, ...) are read; it computes its statistics,
    histograms, data profile and checks in Spark, and holds each segment's checksum
    (``checksum``, ``overall_checksum``).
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
        """Build the dataset from its segments and column roles, and compute its checksums.

        Parameters
        ----------
        training_data, validation_data, testing_data
        feature_names, categorical_features, continuous_features, date_features, id_features
        history, target_name, prediction_name, name, target_categorical
            As for ``BaseSparkDatasetMixin``.
        is_algorithmic : bool, default False
            True skips the checksums (they are zeros), as for datasets derived by ``filter``.

        Raises
        ------
        ValueError
            When the segments and roles do not form a dataset, as for ``BaseSparkDatasetMixin``.
        TypeError
            When a segment is a Spark Connect DataFrame: a classic Spark session is needed.

        Notes
        -----
        A prediction column is always categorical (``prediction_categorical`` is True with
        one; without one it tells the target's kind). Unless
        ``is_algorithmic``, the construction computes the checksums in one Spark job (with
        adaptive query execution off), which reads every segment and fills the dataset's
        copies of them; planning the segments may run jobs besides, as
        ``BaseSparkDatasetMixin`` says.
        """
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
        self._prediction_cache: Optional[SimpleSparkPredictionCache] = None

    def compare_feature(self, other_dataset: AbstractDataset[DataFrame, DataFrame], afeature: str):
        """Whether a column holds the same values in both datasets.

        Parameters
        ----------
        other_dataset : AbstractDataset
            The other Spark dataset.
        afeature : str
            A feature, or the target (compared with the other dataset's target, whatever its
            name).

        Returns
        -------
        bool
            True when both datasets have as many rows and every value of this dataset's column
            has a counterpart in the other's (duplicates counted): the same values with the same
            multiplicities, in any order. False without a comparison when the row counts differ.
        """
        # The host's abstract dataset declares no members: every dataset of the host answers this.
        if self.number_of_samples != other_dataset.number_of_samples:  # type: ignore[attr-defined]
            return False
        return _same_column(self, other_dataset, afeature)

    def filter(
        self, condition: str, dataset_segment: DatasetSegment = DatasetSegment.ALL
    ) -> "SimpleSparkDataset":
        """A new dataset of the rows of the chosen segments that satisfy a condition.

        Parameters
        ----------
        condition : str
            A Spark SQL filter expression, applied as it is (the empty text too, which Spark
            refuses).
        dataset_segment : DatasetSegment, default DatasetSegment.ALL
            ``ALL`` filters the three segments; ``TRAINING``, ``VALIDATION`` or ``TESTING``
            keeps that segment alone, filtered, and leaves the others empty.

        Returns
        -------
        SimpleSparkDataset
            A dataset named "<name>|<condition>" with this dataset's roles and history list
            (shared, not copied); it computes no checksums (they are zeros) and has no
            prediction cache. Making it reads no rows; Spark jobs run only where planning the
            filtered segments needs them, as for the constructor (a segment sorted by
            ``orderBy``, or adaptive query execution on).
        """
        return SimpleSparkDataset(**_derived_keywords(self, condition, dataset_segment))

    def cache_predictions(self, predictions: DataFrame, prediction_name: str, condition: str) -> None:
        """Keep a model's predictions as the dataset's prediction cache.

        Parameters
        ----------
        predictions : pyspark.sql.DataFrame
            The predictions, with the target and the prediction column; Spark caches
            the frame that is kept.
        prediction_name : str
            The prediction column of ``predictions``.
        condition : str
            A Spark SQL filter expression applied to ``predictions`` first; the empty text keeps
            every row.

        Notes
        -----
        The first call makes the cache; later calls refresh it in place.
        """
        frame = predictions.filter(condition) if condition != "" else predictions
        if self._prediction_cache is None:
            self._prediction_cache = SimpleSparkPredictionCache(frame, self.target_name, prediction_name)
        else:
            self._prediction_cache.set_cache(frame, self.target_name, prediction_name)

    def get_predictions_cache(self) -> Optional[SimpleSparkPredictionCache]:
        """The prediction cache; None before the first ``cache_predictions``."""
        return self._prediction_cache
