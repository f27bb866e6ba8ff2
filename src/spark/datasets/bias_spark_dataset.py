"""The Spark dataset that also carries a protected column, with its prediction cache."""

from functools import lru_cache
from typing import Any, List, Optional, Sequence, Tuple, Union, cast

from pyspark.sql.dataframe import DataFrame

from morvik.datasets import AbstractDataset, BiasDataset, DatasetSegment, PredictionCache

from .._checks import require_running_session
from .._names import column
from ..utils import hash_df  # noqa: F401  (the segment values are hash_df values)
from ._segments import require_in_every_segment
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
    """A model's predictions for a bias Spark dataset, with the names of their target,
    protected and prediction columns."""

    def __init__(self, df: DataFrame, target_label: str, protected_label: str, predicted_label: str):
        """Hold ``df``, marked for caching by Spark, with its column names."""
        self.set_cache(df, target_label, protected_label, predicted_label)

    def get_data(self, condition: str = "") -> DataFrame:
        """The predictions, filtered by ``condition`` (a Spark SQL filter expression) unless it is
        the empty text.

        The filtered frame is remembered per cache, frame and condition (a memo of 128
        entries), so a repeated call gives the same frame object. Refused with a RuntimeError
        once the predictions' Spark session is stopped, a remembered frame too.
        """
        require_running_session(self._cache, "the predictions")
        return _cached_data(self, self._cache, condition)

    def get_target(self, condition: str = "") -> Union[DataFrame, str]:
        """The name of the target column of the predictions (whatever the condition)."""
        return self._target_label

    def get_protected(self, condition: str = "") -> Optional[Union[DataFrame, str]]:
        """The name of the protected column of the predictions (whatever the condition)."""
        return self._protected_label

    def get_predicted(self, condition: str = "") -> Union[DataFrame, str]:
        """The name of the prediction column of the predictions (whatever the condition)."""
        return self._predicted_label

    def set_cache(self, df: DataFrame, target_label: str, protected_label: str, predicted_label: str):
        """Replace the predictions (marked for caching by Spark) and the column names; a frame of
        a stopped Spark session is refused with a RuntimeError."""
        require_running_session(df, "the predictions")
        self._cache = df.cache()
        self._target_label = target_label
        self._protected_label = protected_label
        self._predicted_label = predicted_label


class BiasSparkDataset(BaseSparkDatasetMixin, BiasDataset[DataFrame, DataFrame]):
    """
    Implementation of the BiasDataset class using spark dataframes

    Build one with ``BiasSparkDatasetBuilder``, as a ``SimpleSparkDataset`` with
    ``SimpleSparkDatasetBuilder``, naming the protected column (``bias_params`` of the
    one-call ``dataset`` and ``datasets``, ``protected_feature`` of the factories).

    A bias dataset holds what a ``SimpleSparkDataset`` holds, and a protected column in every
    segment (``protected_name``, ``protected``, ``protected_training``, ...): it leaves the
    features unless the dataset retains it, and the metrics' inputs always hold it.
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
        """Build the dataset from its segments, column roles and protected column, and compute its
        checksums.

        Parameters
        ----------
        training_data, validation_data, testing_data
        feature_names, categorical_features, continuous_features, date_features, id_features
        history, target_name, prediction_name, name, target_categorical
            As for ``BaseSparkDatasetMixin``.
        protected_name : str
            The protected column, a column of every segment; required.
        retain_protected_feature : bool, default False
            False leaves the protected column out of the features (and so out of the metric
            inputs' features and the feature name lists); True keeps it a feature.
        is_algorithmic : bool, default False
            True skips the checksums (they are zeros), as for datasets derived by ``filter``.

        Raises
        ------
        ValueError
            When no protected name is given or a segment lacks the protected column, and when the
            segments and roles do not form a dataset, as for ``BaseSparkDatasetMixin``.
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
        segments = (self._training_data, self._validation_data, self._testing_data)
        missing = (
            "Protected name not present in training data.",
            "Protected name not present in validation data.",
            "Protected name not present in testing data.",
        )
        require_in_every_segment(protected_name, segments, missing)
        self._protected_name = protected_name
        if not retain_protected_feature:
            self._non_id_date_features.remove(self.protected_name)
        _store_checksums(self, is_algorithmic)
        self._retain_protected_feature = retain_protected_feature
        self._prediction_cache: Optional[BiasSparkPredictionCache] = None

    @property
    def protected_name(self) -> str:
        """The protected column's name."""
        return self._protected_name

    @property
    def protected_training(self) -> DataFrame:
        """The training rows, in the protected column alone."""
        return self._held_training.select(column(self.protected_name))

    @property
    def protected_validation(self) -> DataFrame:
        """The validation rows, in the protected column alone."""
        return self._held_validation.select(column(self.protected_name))

    @property
    def protected_testing(self) -> DataFrame:
        """The testing rows, in the protected column alone."""
        return self._held_testing.select(column(self.protected_name))

    @property
    def protected(self) -> DataFrame:
        """All rows, in the protected column alone."""
        return self._all_data.select(column(self.protected_name))

    def get_restricted_features(self) -> Tuple[str, ...]:
        """The names never counted as features: the target, the prediction column when there is
        one, then the protected column unless the dataset retains it as a feature.
        """
        restricted = super().get_restricted_features()
        if self._retain_protected_feature:
            return restricted
        return tuple(restricted) + (self.protected_name,)

    def compare_feature(self, other_dataset: AbstractDataset[DataFrame, DataFrame], afeature: str):
        """Whether a column holds the same values in both datasets.

        Parameters
        ----------
        other_dataset : AbstractDataset
            The other Spark dataset.
        afeature : str
            A feature, or the target (compared with the other dataset's target, whatever its
            name), or the protected column (compared only with another bias dataset's, else False).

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
        if afeature == self.protected_name:
            if not isinstance(other_dataset, BiasDataset):
                return False
            return _same_values(self.protected, other_dataset.protected)  # type: ignore[attr-defined]
        return _same_column(self, other_dataset, afeature)

    def get_metric_calculation_params(self, condition: str = "") -> Tuple:
        """What the metrics calculate from: the validation segment and the column names.

        Parameters
        ----------
        condition : str, default ""
            A Spark SQL filter expression over the validation segment; the empty text keeps
            every row.

        Returns
        -------
        tuple
            The validation rows that satisfy ``condition`` (a lazy frame of the features that
            are neither id nor date features, the target, the protected column once and the
            prediction column), the prediction column's name (None without one), the target's
            name, and the list of the protected column's name.
        """
        calculation_features = list(self._non_id_date_features)
        calculation_features.append(self.target_name)
        # A retained protected column may already be among the features: name it once.
        if self.protected_name not in calculation_features:
            calculation_features.append(self.protected_name)
        if self.has_predictions and self.prediction_name not in calculation_features:
            calculation_features.append(cast(str, self.prediction_name))
        frame = self._held_validation if condition == "" else self._held_validation.filter(condition)
        frame = frame.select(*[column(name) for name in calculation_features])
        return frame, self.prediction_name, self.target_name, [self.protected_name]

    def get_protected_metric_calculation_params(self, condition: str = "") -> Any:
        """The protected column's name, whatever the condition."""
        return self.protected_name

    def filter(
        self, condition: str, dataset_segment: DatasetSegment = DatasetSegment.ALL
    ) -> "BiasSparkDataset":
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
        BiasSparkDataset
            A dataset named "<name>|<condition>" with this dataset's roles and history list
            (shared, not copied); it computes no checksums (they are zeros) and has no
            prediction cache, and keeps the protected column and whether it is retained.
            Making it reads no rows; Spark jobs run only where planning the filtered segments
            needs them, as for the constructor (a segment sorted by ``orderBy``, or adaptive
            query execution on).
        """
        return BiasSparkDataset(
            **_derived_keywords(self, condition, dataset_segment, [self.protected_name]),
            protected_name=self.protected_name,
            retain_protected_feature=self._retain_protected_feature,
        )

    # The base's operation is a memo wrapper, which the type checker takes for an object rather
    # than a method; the parameters and the result are the same.
    def get_segment_data(  # type: ignore[override]
        self, name: str, dataset_segment: DatasetSegment = DatasetSegment.ALL, mask: str = ""
    ) -> DataFrame:
        """One column of a segment, filtered by a mask; the protected column too.

        Every column but the protected one is answered (and remembered) as by
        ``BaseSparkDatasetMixin.get_segment_data``; the protected column's frame is built anew
        at each call, so the statistics take it by name like any other column.
        """
        if name != self.protected_name:
            return super().get_segment_data(name=name, dataset_segment=dataset_segment, mask=mask)
        segment = self._segment_frame(dataset_segment)
        if mask != "":
            segment = segment.filter(mask)
        return segment.select(column(self.protected_name))

    def cache_predictions(self, predictions: DataFrame, prediction_name: str, condition: str) -> None:
        """Keep a model's predictions as the dataset's prediction cache.

        Parameters
        ----------
        predictions : pyspark.sql.DataFrame
            The predictions, with the target, the protected and the prediction column; Spark caches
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
            self._prediction_cache = BiasSparkPredictionCache(
                frame, self.target_name, self.protected_name, prediction_name
            )
        else:
            self._prediction_cache.set_cache(frame, self.target_name, self.protected_name, prediction_name)

    def get_predictions_cache(self) -> Optional[BiasSparkPredictionCache]:
        """The prediction cache; None before the first ``cache_predictions``."""
        return self._prediction_cache
