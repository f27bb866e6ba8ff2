"""The builder of bias Spark datasets: simple datasets with a protected column."""

from dataclasses import dataclass
from typing import Any, Iterable, List, Optional, Self, Tuple, Union

# Module surface: this pyspark name stays bound under this exact name.
from pyspark.sql import DataFrame as SparkDataFrame

from morvik.biasparams import BiasParams
from morvik.config import use_config_for_missing_args, use_config_section_for_missing_args
from morvik.db.events import Events, handle_event
from spark._checks import as_names, require_classic_dataframe

from .. import BiasSparkDataset
from ._common import (
    _Frames,
    _RandomSplit,
    _refuse_prediction_as_target,
    _require_feature_frames,
    _require_prediction_column,
    _require_split_weights,
    _Settings,
    _without_first,
)
from .simple_dataset_builder import DatasetError, SimpleSparkDatasetBuilder


class BiasSparkDatasetBuilder(SimpleSparkDatasetBuilder):
    """A builder of bias Spark datasets: the simple builder's steps, with a protected column."""

    def reset(self) -> Self:
        """Forget everything the steps set, the protected column too; returns the builder."""
        super().reset()
        self.protected_name: Optional[str] = None
        self.retain_protected_feature: bool = False
        return self

    # A bias dataset is no simple Spark dataset (both derive from the Spark dataset base and from
    # the host's classes), so the result narrows to a type outside the simple builder's.
    def build(self) -> BiasSparkDataset:  # type: ignore[override]
        """Build the bias dataset from what the steps set, as the simple builder does.

        Returns
        -------
        BiasSparkDataset

        Raises
        ------
        DatasetError
            When no segment has a row.
        TypeError
            When a frame is a Spark Connect DataFrame: a classic Spark session is needed.
        ValueError
            When the split does not give three parts, or the dataset refuses its segments, roles
            or protected column.
        """
        self._require_classic_frames()
        return self._assemble()

    def _assemble(self) -> BiasSparkDataset:  # type: ignore[override]
        """``build`` past its check of the frames: split, look for a row, construct."""
        self._split_feature_data()
        self._ensure_some_data()
        return BiasSparkDataset(
            **self._dataset_arguments(
                protected_name=self.protected_name,
                retain_protected_feature=self.retain_protected_feature,
            )
        )

    def add_protected_name(self, protected_name: str) -> "BiasSparkDatasetBuilder":
        """Set the protected column; returns the builder."""
        self.protected_name = protected_name
        return self

    def set_retain_protected_feature(self, retain_protected_feature: bool) -> "BiasSparkDatasetBuilder":
        """Set whether the protected column stays a feature; returns the builder."""
        self.retain_protected_feature = retain_protected_feature
        return self

    @classmethod
    def from_spark_dataframe(
        cls,
        spark_df: SparkDataFrame,
        splits: Tuple[float, float, float] = (0.6, 0.2, 0.2),
        target_feature: Optional[str] = None,
        predicted_feature: Optional[str] = None,
        cat_features: Optional[List[str]] = None,
        cont_features: Optional[List[str]] = None,
        id_features: Optional[List[str]] = None,
        date_features: Optional[List[str]] = None,
        dataset_name: Optional[str] = None,
        convert_date_cols: bool = False,
        datetime_format: str = "",
        random_seed: int = 2,
        protected_feature: Optional[str] = None,
        retain_protected_feature: bool = False,
    ) -> "BiasSparkDatasetBuilder":
        """A builder, not yet built, of a bias dataset split at random from one frame.

        The parameters are those of ``SimpleSparkDatasetBuilder.from_spark_dataframe``, the
        prediction column named ``predicted_feature``, and:

        Parameters
        ----------
        protected_feature : str
            The protected column; required.
        retain_protected_feature : bool, default False
            Whether the protected column stays a feature; by default it is left out of the
            categorical features given.

        Returns
        -------
        BiasSparkDatasetBuilder

        Raises
        ------
        ValueError
            When ``splits`` are not three numbers, none negative, with a positive sum.
        TypeError
            When a frame is not a Spark DataFrame, or is a Spark Connect DataFrame (a classic
            Spark session is needed).
        DatasetError
            When a named column is not in the data, or no protected column is given. An unknown
            ``predicted_feature`` is not looked for here: ``build`` refuses it, with a ValueError
            ("<name> not in training data").
        """
        require_classic_dataframe(spark_df, "spark_df")
        _require_split_weights(splits, "splits")
        split = _RandomSplit.settled(spark_df, splits, random_seed, target_feature)
        protected_feature = _require_protected_in_frame(protected_feature, spark_df.columns)
        protection = _Protection(predicted_feature, protected_feature, retain_protected_feature)
        roles = (protection.categorical(cat_features), cont_features, id_features, date_features)
        settings = _Settings.of(*roles, convert_date_cols, datetime_format, dataset_name)
        return cls._protected_split_at_random(split=split, settings=settings, protection=protection)

    # The bias cores hand the simple builder's cores no prediction column (the bias factories do
    # not look for it) and pass every argument by keyword; ``_Protection.finished`` adds the rest.
    @classmethod
    def _protected_split_at_random(
        cls, split: _RandomSplit, settings: _Settings, protection: "_Protection"
    ) -> "BiasSparkDatasetBuilder":
        """``from_spark_dataframe`` past its checks, which its caller made: the frame, the weights,
        the target and the protected column (a column of the frame); the categorical names come
        without the protected column unless it is retained (``_Protection.categorical``)."""
        builder = cls._split_at_random(split=split, prediction_feature=None, settings=settings)
        return protection.finished(builder)

    @classmethod
    def from_split_spark_dataframes(
        cls,
        training: Optional[SparkDataFrame] = None,
        validation: Optional[SparkDataFrame] = None,
        testing: Optional[SparkDataFrame] = None,
        target_feature: Optional[str] = None,
        predicted_feature: Optional[str] = None,
        cat_features: Optional[List[str]] = None,
        cont_features: Optional[List[str]] = None,
        id_features: Optional[List[str]] = None,
        date_features: Optional[List[str]] = None,
        convert_date_cols: bool = False,
        datetime_format: str = "",
        dataset_name: Optional[str] = None,
        protected_feature: Optional[str] = None,
        retain_protected_feature: bool = False,
    ) -> "BiasSparkDatasetBuilder":
        """A builder, not yet built, of a bias dataset from frames already split.

        The parameters are those of ``SimpleSparkDatasetBuilder.from_split_spark_dataframes``,
        the prediction column named ``predicted_feature``, and:

        Parameters
        ----------
        protected_feature : str
            The protected column; required.
        retain_protected_feature : bool, default False
            Whether the protected column stays a feature; by default it is left out of the
            categorical features given.

        Returns
        -------
        BiasSparkDatasetBuilder

        Raises
        ------
        TypeError
            When a frame is not a Spark DataFrame, or is a Spark Connect DataFrame (a classic
            Spark session is needed).
        DatasetError
            When a named column is not in the data, no protected column is given or a frame
            lacks it. Unlike the simple builder's factory, this one does not look for
            ``predicted_feature``: ``build`` refuses an unknown one, with a ValueError
            ("<name> not in training data").
        """
        protected_feature = _require_protected(protected_feature)
        frames = (training, validation, testing)
        _require_protected_in_segments(protected_feature, frames, check_frames=True)
        protection = _Protection(predicted_feature, protected_feature, retain_protected_feature)
        roles = (protection.categorical(cat_features), cont_features, id_features, date_features)
        settings = _Settings.of(*roles, convert_date_cols, datetime_format, dataset_name)
        return cls._protected_from_checked_frames(
            frames=frames, target_feature=target_feature, settings=settings, protection=protection
        )

    @classmethod
    def _protected_from_checked_frames(
        cls, frames: _Frames, target_feature: Optional[str], settings: _Settings, protection: "_Protection"
    ) -> "BiasSparkDatasetBuilder":
        """``from_split_spark_dataframes`` past its checks, which its caller made: the frames and
        the protected column (a column of every frame given); the categorical names come without
        the protected column unless it is retained (``_Protection.categorical``)."""
        builder = cls._from_checked_frames(
            frames=frames, target_feature=target_feature, prediction_feature=None, settings=settings
        )
        return protection.finished(builder)

    # The bias one-call operations take no target frames and order their parameters differently
    # (positional calls do not carry over from the simple ones), and they return bias datasets.
    @classmethod
    @use_config_for_missing_args
    def dataset(  # type: ignore[override]
        cls,
        features: SparkDataFrame,
        label: Optional[str] = None,
        prediction: Optional[str] = None,
        cat_col: Optional[List[str]] = None,
        cont_col: Optional[List[str]] = None,
        train_valid_test_splits: Tuple[float, float, float] = (0.8, 0.2, 0.0),
        id_col: Optional[List[str]] = None,
        date_col: Optional[List[str]] = None,
        bias_params: Optional[BiasParams] = None,
        convert_date_cols: bool = False,
        datetime_format: str = "",
        remove_protected_from_features: bool = True,
        random_seed: int = 2,
        name: Optional[str] = None,
        register_creation: bool = True,
    ) -> BiasSparkDataset:
        """Build a bias Spark dataset from one frame in one call, split at random.

        Arguments left out are taken from the host's configuration when it has a
        value of the same name. Unless ``register_creation`` is false, the new dataset is announced
        to the host with the event ``DATASET_CREATED``. The parameters are those of
        ``SimpleSparkDatasetBuilder.dataset`` (without ``target``, in another order), and:

        Parameters
        ----------
        bias_params : BiasParams, optional
            Its ``protected`` names the protected column, which is required.
        remove_protected_from_features : bool, default True
            Whether the protected column leaves the features.

        Returns
        -------
        BiasSparkDataset

        Raises
        ------
        ValueError
            When ``train_valid_test_splits`` are not three numbers, none negative, with a
            positive sum, ``prediction`` is not a column ("<name> not in training data"), or a
            protected column that leaves the features is the target, the prediction column, an
            id or a date feature (the list removal's error).
        TypeError
            When a frame is not a Spark DataFrame, or is a Spark Connect DataFrame (a classic
            Spark session is needed).
        DatasetError
            When a named column is not in the data, no protected column is given, or the
            prediction column is the target. Column names are checked against the schema
            before any Spark job runs.

        Examples
        --------
        >>> from morvik.biasparams import BiasParams
        >>> from spark.datasets import BiasSparkDatasetBuilder
        >>> rows = [(1000 * i, "f" if i % 2 else "m", i % 3 == 0) for i in range(20)]
        >>> frame = spark.createDataFrame(rows, "income long, gender string, approved boolean")
        >>> dataset = BiasSparkDatasetBuilder.dataset(
        ...     frame, label="approved", bias_params=BiasParams(protected="gender"), register_creation=False
        ... )
        >>> dataset.protected_name, "gender" in dataset.feature_names
        ('gender', False)
        >>> dataset.feature_names, dataset.number_of_samples
        (('income',), 20)
        """
        _refuse_prediction_as_target(prediction, label)
        require_classic_dataframe(features, "features")
        _require_split_weights(train_valid_test_splits, "train_valid_test_splits")
        protected, retain = _protected_and_retain(bias_params, remove_protected_from_features)
        _require_prediction_column(prediction, [features])
        columns = features.columns
        # The factory's refusals of the target and the protected column come here, before the
        # removal's; the removal checks only a known target and protected column, so the first
        # refusal of any set of faults stays the same.
        split = _RandomSplit.settled(features, train_valid_test_splits, random_seed, label)
        protected = _require_protected_in_frame(protected, columns)
        _require_protected_leaves_features(
            columns, split.target, prediction, protected, retain, id_col, date_col
        )
        protection = _Protection(prediction, protected, retain)
        roles = (protection.categorical(cat_col), cont_col, id_col, date_col)
        settings = _Settings.of(*roles, convert_date_cols, datetime_format, name)
        # Everything is checked: the factory's core and ``build``'s trust it.
        dataset = BiasSparkDatasetBuilder._protected_split_at_random(
            split=split, settings=settings, protection=protection
        )._assemble()
        if register_creation:
            handle_event(Events.DATASET_CREATED, dataset)
        return dataset

    @classmethod
    @use_config_section_for_missing_args(section_name="dataset")
    def datasets(  # type: ignore[override]
        cls,
        training_features: Optional[SparkDataFrame] = None,
        validation_features: Optional[SparkDataFrame] = None,
        testing_features: Optional[SparkDataFrame] = None,
        label: Optional[str] = None,
        prediction: Optional[str] = None,
        cat_col: Optional[List[str]] = None,
        cont_col: Optional[List[str]] = None,
        bias_params: Optional[BiasParams] = None,
        remove_protected_from_features: bool = True,
        id_col: Optional[List[str]] = None,
        date_col: Optional[List[str]] = None,
        convert_date_cols: bool = False,
        datetime_format: str = "",
        name: Optional[str] = None,
        register_creation: bool = True,
    ) -> BiasSparkDataset:
        """Build a bias Spark dataset in one call from frames already split.

        Arguments left out are taken from the host's configuration (its section "dataset") when it has a
        value of the same name. Unless ``register_creation`` is false, the new dataset is announced
        to the host with the event ``DATASET_CREATED``. The parameters are those of
        ``SimpleSparkDatasetBuilder.datasets`` (without target frames, in another order), and:

        Parameters
        ----------
        bias_params : BiasParams, optional
            Its ``protected`` names the protected column, which is required.
        remove_protected_from_features : bool, default True
            Whether the protected column leaves the features.

        Returns
        -------
        BiasSparkDataset

        Raises
        ------
        ValueError
            When ``prediction`` is not a column of the first frame given ("<name> not in
            training data"), or a protected column that leaves the features is the target, the
            prediction column, an id or a date feature (the list removal's error).
        TypeError
            When a frame is not a Spark DataFrame, or is a Spark Connect DataFrame (a classic
            Spark session is needed).
        DatasetError
            When a named column is not in the data, no protected column is given, or the
            prediction column is the target. Column names are checked against the schema
            before any Spark job runs.
        """
        _refuse_prediction_as_target(prediction, label)
        _require_feature_frames(training_features, validation_features, testing_features)
        protected, retain = _protected_and_retain(bias_params, remove_protected_from_features)
        frames = (training_features, validation_features, testing_features)
        _require_prediction_column(prediction, frames)
        first = next((frame for frame in frames if frame is not None), None)
        if first is not None and first.columns:
            target = label if label is not None else first.columns[-1]
            _require_protected_leaves_features(
                first.columns, target, prediction, protected, retain, id_col, date_col
            )
        protected = _require_protected(protected)
        _require_protected_in_segments(protected, frames, check_frames=False)
        protection = _Protection(prediction, protected, retain)
        roles = (protection.categorical(cat_col), cont_col, id_col, date_col)
        settings = _Settings.of(*roles, convert_date_cols, datetime_format, name)
        # The frames and the protected column are checked: the factory's core and ``build``'s
        # trust them.
        dataset = BiasSparkDatasetBuilder._protected_from_checked_frames(
            frames=frames, target_feature=label, settings=settings, protection=protection
        )._assemble()
        if register_creation:
            handle_event(Events.DATASET_CREATED, dataset)
        return dataset

    @classmethod
    @use_config_section_for_missing_args(section_name="dataset")
    def bias_params(
        cls,
        bias_params: Optional[BiasParams] = None,
        protected: Optional[str] = None,
        privileged: Any = None,
        unprivileged: Any = None,
        positive_outcome_label: Optional[Union[str, int, float, bool]] = None,
        negative_outcome_label: Optional[Union[str, int, float, bool]] = None,
    ) -> BiasParams:
        """The bias settings: ``bias_params`` itself when given, else a new record of the others.

        Arguments left out are taken from the host configuration's section "dataset".

        Parameters
        ----------
        bias_params : BiasParams, optional
            A record to return as it is.
        protected : str, optional
            The protected column.
        privileged, unprivileged : optional
            The protected column's privileged and unprivileged values.
        positive_outcome_label, negative_outcome_label : str, int, float or bool, optional
            The target values of the positive and the negative outcome.

        Returns
        -------
        BiasParams
        """
        if bias_params is None:
            return BiasParams(
                protected=protected,
                privileged=privileged,
                unprivileged=unprivileged,
                positive_outcome_label=positive_outcome_label,
                negative_outcome_label=negative_outcome_label,
            )
        return bias_params


def _require_protected(protected_feature: Optional[str]) -> str:
    """The protected column's name; DatasetError when none is given."""
    if protected_feature is None:
        raise DatasetError("No protected feature specified. You might want to use a SimpleDataset.")
    return protected_feature


def _require_protected_in_frame(protected_feature: Optional[str], columns: List[str]) -> str:
    """The protected column's name; DatasetError when none is given or it is not among ``columns``."""
    protected_feature = _require_protected(protected_feature)
    if protected_feature not in columns:
        raise DatasetError("Protected feature " + str(protected_feature) + " not present in dataframe.")
    return protected_feature


def _require_protected_in_segments(
    protected_feature: str, frames: Iterable[Optional[SparkDataFrame]], *, check_frames: bool
) -> None:
    """DatasetError for the first segment given (training, validation, testing) that lacks the
    protected column. With ``check_frames``, each segment is first refused unless it is a
    classic-session Spark frame (TypeError), as the factory from split frames checks them."""
    for segment, frame in zip(("training", "validation", "testing"), frames, strict=True):
        if frame is None:
            continue
        if check_frames:
            require_classic_dataframe(frame, segment)
        if protected_feature not in frame.columns:
            raise DatasetError(
                "Protected feature " + str(protected_feature) + " not present in " + segment + " dataframe."
            )


def _require_protected_leaves_features(
    columns: List[str],
    target: str,
    prediction: Optional[str],
    protected: Optional[str],
    retain: bool,
    id_col: Any,
    date_col: Any,
) -> None:
    """The dataset's removal of a protected column that is not retained from its plain features,
    made on the names before any Spark work: ValueError (the list removal's own) when the
    protected column is the target, the prediction column, an id or a date feature.

    Names the factories refuse themselves (an unknown target or protected column) are left to
    them, which refuse them before any Spark work too.
    """
    if retain or protected is None or protected not in columns or target not in columns:
        return
    ids = set(as_names(id_col) or [])
    dates = set(as_names(date_col) or [])
    plain = [
        name
        for name in _without_first(columns, target)
        if name not in ids and name not in dates and name != target and name != prediction
    ]
    plain.remove(protected)


@dataclass(frozen=True)
class _Protection:
    """What a bias factory adds to the simple builder's: the prediction column, the protected
    column (checked) and whether it stays a feature, as given."""

    predicted_feature: Optional[str]
    protected_feature: str
    retain_protected_feature: Any

    def categorical(self, cat_features: Any) -> Optional[List[str]]:
        """A copy of the categorical names (the caller's list keeps the protected column), without
        the first occurrence of the protected column unless it is retained; None stays None."""
        categorical = as_names(cat_features)
        if not self.retain_protected_feature and categorical is not None:
            if self.protected_feature in categorical:
                categorical.remove(self.protected_feature)
        return categorical

    def finished(self, builder: SimpleSparkDatasetBuilder) -> BiasSparkDatasetBuilder:
        """The builder from the simple builder's core with the prediction column (when given), the
        protected column and the retain flag, the last two stored as given."""
        if self.predicted_feature is not None:
            builder = builder.add_prediction_name(self.predicted_feature)
        if not isinstance(builder, BiasSparkDatasetBuilder):
            raise Exception("Problem with the builder")
        return builder.add_protected_name(self.protected_feature).set_retain_protected_feature(
            self.retain_protected_feature
        )


def _protected_and_retain(
    bias_params: Optional[BiasParams], remove_protected_from_features: Any
) -> Tuple[Optional[str], bool]:
    """The protected column of the bias parameters (None without them) and whether to retain it."""
    protected = None if bias_params is None else bias_params.protected
    return protected, not remove_protected_from_features
