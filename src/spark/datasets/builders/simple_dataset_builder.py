"""The builder of simple Spark datasets, and the error the builders raise for bad input."""

import math
import numbers
from collections import OrderedDict  # noqa: F401  (part of the module's surface)
from typing import (
    Any,
    Dict,
    Iterable,
    List,
    Optional,
    Self,
    Sequence,
    SupportsFloat,
    Tuple,
    Type,
    TypeVar,
    cast,
)

# Module surface: these pyspark names stay bound under these exact names.
from pyspark.sql import DataFrame as SparkDataFrame
from pyspark.sql import SparkSession
from pyspark.sql.functions import to_timestamp as spark_to_timestamp

from morvik.config import use_config_for_missing_args, use_config_section_for_missing_args
from morvik.datasets import SimpleDataset  # noqa: F401  (part of the module's surface)
from morvik.db.events import Events, handle_event
from morvik.utils import ensure_mutual_exclusion
from spark._checks import as_names, require_classic_dataframe, require_classic_frame
from spark._names import column
from spark.utils import guess_cont_cat_col as spark_guess_cont_cat_col

from .. import SimpleSparkDataset
from .._roles import distinct_names, set_text, without_id_and_date
from .._segments import filled_segments, session_of
from ._common import (
    _Frames,
    _RandomSplit,
    _refuse_prediction_as_target,
    _require_feature_frames,
    _require_frames,
    _require_prediction_column,
    _require_split_weights,
    _Settings,
    _settled_target,
    _without_first,
)

_SEGMENT_LABELS = ("training", "validation", "testing")


class DatasetError(Exception):
    """Base class for dataset errors"""


def _unknown_features(names: Iterable[str]) -> DatasetError:
    return DatasetError("The features " + set_text(names) + " are not in the set")


class SimpleSparkDatasetBuilder:
    """
    A builder for the SimpleDataset class
    """

    def __init__(self) -> None:
        """A builder with nothing set (the state ``reset`` gives)."""
        self.reset()

    def reset(self) -> Self:
        """Forget everything the steps set; ``random_seed`` keeps its last value.

        Returns
        -------
        SimpleSparkDatasetBuilder
            The builder itself, as every step returns it.
        """
        self.feature_data: Optional[SparkDataFrame] = None
        self.name: str = ""
        self.training_data: Optional[SparkDataFrame] = None
        self.validation_data: Optional[SparkDataFrame] = None
        self.test_data: Optional[SparkDataFrame] = None
        self.feature_names: List[str] = []
        self.categorical_features: List[str] = []
        self.continuous_features: List[str] = []
        self.date_features: List[str] = []
        self.id_features: List[str] = []
        self.target_name: str = ""
        self.prediction_name: Optional[str] = None
        self.target_categorical: bool = True
        self.splits: Sequence[float] = ()
        return self

    def add_name(self, dataset_name: str) -> Self:
        """Set the dataset's name; returns the builder."""
        self.name = dataset_name
        return self

    def add_target_name(self, target_name: str) -> Self:
        """Set the target column; returns the builder."""
        self.target_name = target_name
        return self

    def add_prediction_name(self, prediction_name: Optional[str]) -> Self:
        """Set the prediction column (None: no predictions); returns the builder."""
        self.prediction_name = prediction_name
        return self

    def add_feature_names(self, feature_names: List[str]) -> Self:
        """Set the feature columns: every column but the target, in column order (a prediction
        column included). The list is kept, not copied; one text is one name. Returns the builder.
        """
        # A list is kept by reference; a single text is one name.
        self.feature_names = as_names(feature_names) if isinstance(feature_names, str) else feature_names
        return self

    def add_feature_training_data(self, training_data: SparkDataFrame) -> Self:
        """Set the training frame; returns the builder."""
        self.training_data = training_data
        return self

    def add_feature_validation_data(self, validation_data: SparkDataFrame) -> Self:
        """Set the validation frame; returns the builder."""
        self.validation_data = validation_data
        return self

    def add_feature_test_data(self, test_data: SparkDataFrame) -> Self:
        """Set the testing frame; returns the builder."""
        self.test_data = test_data
        return self

    def add_feature_data(self, feature_data: SparkDataFrame) -> Self:
        """Set one frame of all rows, which ``build`` splits at random once split weights are set;
        returns the builder.
        """
        self.feature_data = feature_data
        return self

    def add_train_test_valid_splits(
        self, train_valid_test_splits: Tuple[float, float, float] = (0.6, 0.2, 0.2), random_seed: int = 2
    ) -> Self:
        """Set the weights of the random split and its seed.

        Parameters
        ----------
        train_valid_test_splits : tuple of float, default (0.6, 0.2, 0.2)
            The weights of the training, validation and testing parts. Weights whose sum, added
            from the left, is not exactly 1.0 are divided by it: (2, 1, 1) is stored as
            (0.5, 0.25, 0.25).
        random_seed : int, default 2
            The seed of Spark's random split.

        Returns
        -------
        SimpleSparkDatasetBuilder
            The builder itself.

        Raises
        ------
        ZeroDivisionError
            When the weights sum to zero. Their number is not checked here; ``build`` fails
            unless there are three.
        """
        # Added one by one from the left: the built-in sum compensates rounding
        # errors for floats and would call (0.7, 0.2, 0.1) exactly 1.0.
        split_sum: float = 0
        for weight in train_valid_test_splits:
            split_sum = split_sum + weight
        if split_sum != 1.0:
            self.splits = tuple(weight / split_sum for weight in train_valid_test_splits)
        else:
            self.splits = train_valid_test_splits
        self.random_seed = random_seed
        return self

    def _checked_names(self, names: Any) -> List[str]:
        """The names as a list (one text is one name); DatasetError unless all are feature names."""
        names = as_names(names)
        known = set(self.feature_names)
        if not set(names).issubset(known):
            raise _unknown_features([name for name in names if name not in known])
        return names

    @staticmethod
    def _give_role(role: List[str], names: List[str], others: List[List[str]]) -> None:
        """Replace the contents of the role list, then keep its names out of the other lists."""
        role[:] = names
        ensure_mutual_exclusion(role, others)

    def _complement(self, role: List[str]) -> List[str]:
        """The feature names, in their order and once each, that have neither this role nor id or date."""
        excluded = set(role)
        others = [name for name in self.feature_names if name not in excluded]
        return without_id_and_date(others, self.id_features, self.date_features)

    def add_continuous_features(self, continuous_features: List[str]) -> Self:
        """Make the named features continuous, and every other feature that is neither an id nor
        a date categorical; returns the builder.

        Raises
        ------
        DatasetError
            When a name is not a feature name ("The features {...} are not in the set").
        """
        given = set(self._checked_names(continuous_features))
        # The distinct names, in the order of the feature names.
        distinct = [name for name in distinct_names(self.feature_names) if name in given]
        others = [self.categorical_features, self.id_features, self.date_features]
        self._give_role(self.continuous_features, distinct, others)
        self.categorical_features[:] = self._complement(self.continuous_features)
        return self

    def add_categorical_features(self, categorical_features: List[str]) -> Self:
        """Make the named features categorical, and every other feature that is neither an id nor
        a date continuous; returns the builder.

        Raises
        ------
        DatasetError
            When a name is not a feature name ("The features {...} are not in the set").
        """
        names = self._checked_names(categorical_features)
        others = [self.continuous_features, self.id_features, self.date_features]
        self._give_role(self.categorical_features, names, others)
        self.continuous_features[:] = self._complement(self.categorical_features)
        return self

    def add_id_features(self, id_features: List[str]) -> Self:
        """Make the named features id features, taking them out of the other roles; returns the
        builder.

        Raises
        ------
        DatasetError
            When a name is not a feature name.
        """
        names = self._checked_names(id_features)
        others = [self.continuous_features, self.categorical_features, self.date_features]
        self._give_role(self.id_features, names, others)
        return self

    def add_date_features(self, date_features: List[str]) -> Self:
        """Make the named features date features, taking them out of the other roles; returns the
        builder.

        Raises
        ------
        DatasetError
            When a name is not a feature name.
        """
        names = self._checked_names(date_features)
        others = [self.continuous_features, self.categorical_features, self.id_features]
        self._give_role(self.date_features, names, others)
        return self

    def set_categorical_target(self) -> Self:
        """Make the target categorical; returns the builder."""
        self.target_categorical = True
        return self

    def set_continuous_target(self) -> Self:
        """Make the target continuous; returns the builder."""
        self.target_categorical = False
        return self

    def _split_feature_data(self) -> None:
        """Split ``feature_data`` into the three segments when split weights are set."""
        if len(self.splits) > 0 and self.feature_data is not None:
            weights = _spark_weights(self.splits)
            training, validation, testing = self.feature_data.randomSplit(weights, self.random_seed)
            self.training_data = training
            self.validation_data = validation
            self.test_data = testing

    def _require_classic_frames(self) -> None:
        """TypeError, before any Spark work, when a frame the builder holds is a Spark Connect frame."""
        for attribute in ("feature_data", "training_data", "validation_data", "test_data"):
            require_classic_frame(getattr(self, attribute), attribute)

    def _ensure_some_data(self) -> None:
        """DatasetError unless some segment has a row; stops at the first that has one.

        The segments of a random split whose ranges of draws reach 1.0 hold every row of the
        frame split, so that frame has a row exactly when some segment has one: it is read for
        its first row instead, which spares sorting a partition for the split.
        """
        read: Sequence[Optional[SparkDataFrame]] = (self.training_data, self.validation_data, self.test_data)
        if len(self.splits) > 0 and self.feature_data is not None and _split_keeps_every_row(self.splits):
            read = (self.feature_data,)
        for frame in read:
            # One job that reads at most a row per partition, where a full count reads them all.
            if frame is not None and frame.limit(1).count() > 0:
                return
        raise DatasetError("No training, test or validation data provided.")

    def _dataset_arguments(self, **before_name: Any) -> Dict[str, Any]:
        """The dataset constructor's keyword arguments from the builder's state, in the constructor's
        order; ``before_name`` (the bias builder's protected column) comes between the target's kind and
        the name."""
        return dict(
            training_data=self.training_data,
            validation_data=self.validation_data,
            testing_data=self.test_data,
            feature_names=self.feature_names,
            categorical_features=self.categorical_features,
            continuous_features=self.continuous_features,
            id_features=self.id_features,
            date_features=self.date_features,
            target_name=self.target_name,
            prediction_name=self.prediction_name,
            target_categorical=self.target_categorical,
            **before_name,
            name=self.name,
        )

    def build(self) -> SimpleSparkDataset:
        """Build the dataset from what the steps set.

        A frame set by ``add_feature_data`` is split at random by the split weights (when some
        are set), replacing the three segment frames. The builder is left as it is and may build
        again.

        Returns
        -------
        SimpleSparkDataset

        Raises
        ------
        DatasetError
            When no segment has a row ("No training, test or validation data provided.").
        TypeError
            When a frame is a Spark Connect DataFrame: a classic Spark session is needed.
        ValueError
            When the split does not give three parts, or the dataset refuses its segments and
            roles.
        """
        self._require_classic_frames()
        return self._assemble()

    def _assemble(self) -> SimpleSparkDataset:
        """``build`` past its check of the frames, for the one-call operations, whose frames were
        checked as they were handed in: split, look for a row, construct."""
        self._split_feature_data()
        self._ensure_some_data()
        return SimpleSparkDataset(**self._dataset_arguments())

    @classmethod
    def from_spark_dataframe(
        cls,
        spark_df: SparkDataFrame,
        splits: Tuple[float, float, float] = (0.6, 0.2, 0.2),
        target_feature: Optional[str] = None,
        prediction_feature: Optional[str] = None,
        cat_features: Optional[List[str]] = None,
        cont_features: Optional[List[str]] = None,
        id_features: Optional[List[str]] = None,
        date_features: Optional[List[str]] = None,
        dataset_name: Optional[str] = None,
        convert_date_cols: bool = False,
        datetime_format: str = "",
        random_seed: int = 2,
    ) -> Self:
        """A builder, not yet built, of a dataset split at random from one frame.

        Parameters
        ----------
        spark_df : pyspark.sql.DataFrame
            All rows, with every column.
        splits : tuple of float, default (0.6, 0.2, 0.2)
            The weights of the training, validation and testing parts (three numbers, none
            negative, with a positive sum).
        target_feature : str, optional
            The target column; by default (None or the empty text) the last column.
        prediction_feature : str, optional
            A column of model predictions. It is not looked for here: ``build`` refuses a name
            that is no column, with a ValueError ("<name> not in training data").
        cat_features, cont_features : list of str, optional
            The categorical and the continuous features; one text is one name. Without either,
            a guess from the data decides (``guess_cont_cat_col``: at most two Spark jobs with
            adaptive query execution off); with one of them, every other feature that is neither
            an id nor a date takes the other kind. A ``cat_features`` that names the target makes
            it categorical; otherwise a guess decides the target's kind.
        id_features, date_features : list of str, optional
            The id and the date features.
        convert_date_cols : bool, default False
            Whether to convert the date features to timestamps (see ``convert_date_columns``).
        datetime_format : str, default ""
            The format of the dates as texts; the empty text takes Spark's default.
        dataset_name : str, optional
            The dataset's name; without one, the builder keeps the empty text of ``reset``, and
            the dataset built is named "" (not by its id).
        random_seed : int, default 2
            The seed of the random split.

        Returns
        -------
        SimpleSparkDatasetBuilder
            A builder of the class this is called on; ``build()`` makes the dataset.

        Raises
        ------
        ValueError
            When ``splits`` are not three numbers, none negative, with a positive sum.
        TypeError
            When a frame is not a Spark DataFrame, or is a Spark Connect DataFrame (a classic
            Spark session is needed).
        DatasetError
            When the target, a categorical, continuous, id or date feature is not in the data
            (an unknown ``prediction_feature`` fails at ``build``, see above).
        """
        require_classic_dataframe(spark_df, "spark_df")
        _require_split_weights(splits, "splits")
        roles = (cat_features, cont_features, id_features, date_features)
        settings = _Settings.of(*roles, convert_date_cols, datetime_format, dataset_name)
        split = _RandomSplit.settled(spark_df, splits, random_seed, target_feature)
        return cls._split_at_random(split=split, prediction_feature=prediction_feature, settings=settings)

    @classmethod
    def _split_at_random(
        cls, split: _RandomSplit, prediction_feature: Optional[str], settings: _Settings
    ) -> Self:
        """The builder of a random split, with the prediction column when one is given. The names of
        the roles are checked here, before the guesses run Spark jobs."""
        target = split.target
        feature_names = _without_first(split.frame.columns, target)
        categorical, target_continuous = _categorical_list(split.frame, target, None, settings, feature_names)
        (spark_df,) = _converted_dates(cls, [split.frame], settings)

        builder = (
            cls()
            .add_feature_names(feature_names)
            .add_target_name(target)
            .add_feature_data(spark_df)
            .add_train_test_valid_splits(split.splits, split.random_seed)
        )
        builder = _with_roles(builder, settings, categorical)
        if prediction_feature is not None:
            builder = builder.add_prediction_name(prediction_feature)
        return _with_target_kind_and_name(builder, target_continuous, settings)

    @staticmethod
    def convert_date_columns(
        df: SparkDataFrame,
        date_features: List[str],
        convert_date_cols: bool = False,
        datetime_format: str = "",
    ) -> SparkDataFrame:
        """The frame with its named date columns converted to timestamps.

        Parameters
        ----------
        df : pyspark.sql.DataFrame
            The frame.
        date_features : list of str
            The date columns; one text is one name.
        convert_date_cols : bool, default False
            Whether to convert at all; False returns ``df`` itself.
        datetime_format : str, default ""
            The format of the dates as texts (Spark's ``to_timestamp``); the empty text takes
            Spark's default.

        Returns
        -------
        pyspark.sql.DataFrame
        """
        result = df
        dates = set(cast(List[str], as_names(date_features))) if date_features is not None else set()
        for name in df.columns:
            if name in dates and convert_date_cols:
                if datetime_format == "":
                    result = result.withColumn(name, spark_to_timestamp(column(name)))
                else:
                    result = result.withColumn(name, spark_to_timestamp(column(name), datetime_format))
        return result

    @classmethod
    def from_split_spark_dataframes(
        cls,
        training: Optional[SparkDataFrame] = None,
        validation: Optional[SparkDataFrame] = None,
        testing: Optional[SparkDataFrame] = None,
        target_feature: Optional[str] = None,
        prediction_feature: Optional[str] = None,
        cat_features: Optional[List[str]] = None,
        cont_features: Optional[List[str]] = None,
        id_features: Optional[List[str]] = None,
        date_features: Optional[List[str]] = None,
        convert_date_cols: bool = False,
        datetime_format: str = "",
        dataset_name: Optional[str] = None,
    ) -> Self:
        """A builder, not yet built, of a dataset from frames already split.

        Parameters
        ----------
        training, validation, testing : pyspark.sql.DataFrame, optional
            The segments, with the same column names; a segment not given is empty. A
            validation or testing frame with the columns in another order is brought into the
            training frame's order.
        target_feature : str, optional
            The target column; by default (None) the last column.
        prediction_feature : str, optional
            A column of model predictions.
        cat_features, cont_features : list of str, optional
            The categorical and the continuous features; one text is one name. Without either,
            a guess from the data decides (``guess_cont_cat_col``: at most two Spark jobs with
            adaptive query execution off); with one of them, every other feature that is neither
            an id nor a date takes the other kind. A ``cat_features`` that names the target makes
            it categorical; otherwise a guess decides the target's kind.
        id_features, date_features : list of str, optional
            The id and the date features.
        convert_date_cols : bool, default False
            Whether to convert the date features to timestamps (see ``convert_date_columns``).
        datetime_format : str, default ""
            The format of the dates as texts; the empty text takes Spark's default.
        dataset_name : str, optional
            The dataset's name; without one, the builder keeps the empty text of ``reset``, and
            the dataset built is named "" (not by its id).

        Returns
        -------
        SimpleSparkDatasetBuilder
            A builder of the class this is called on; ``build()`` makes the dataset.

        Raises
        ------
        TypeError
            When a frame is not a Spark DataFrame, or is a Spark Connect DataFrame (a classic
            Spark session is needed).
        DatasetError
            When a named column is not in the data, a frame repeats a column name, a
            validation or testing frame has a column the training frame lacks, or the
            prediction column is the target.
        """
        frames = (training, validation, testing)
        _require_frames(zip(_SEGMENT_LABELS, frames, strict=True))
        roles = (cat_features, cont_features, id_features, date_features)
        settings = _Settings.of(*roles, convert_date_cols, datetime_format, dataset_name)
        return cls._from_checked_frames(
            frames=frames,
            target_feature=target_feature,
            prediction_feature=prediction_feature,
            settings=settings,
        )

    @classmethod
    def _from_checked_frames(
        cls,
        frames: _Frames,
        target_feature: Optional[str],
        prediction_feature: Optional[str],
        settings: _Settings,
    ) -> Self:
        """``from_split_spark_dataframes`` past its checks, which its caller made: each frame is None
        or a classic-session Spark frame, and the role names are lists (or None)."""
        aligned = _aligned_frames(list(frames))

        given = [frame for frame in aligned if frame is not None]
        # The active session, else (none being active on this thread) the frames' own session.
        session = session_of(given[0]) if given else SparkSession.getActiveSession()
        schema = given[0].schema if given else None
        # With no frame given there is no schema: Spark refuses the empty frames, and without an
        # active session there is none to ask.
        filled = filled_segments(session, schema, aligned)  # type: ignore[arg-type]
        training, validation, testing = filled

        spark_df = training.union(validation).union(testing)

        columns = training.columns
        target = _settled_target(columns, target_feature, any_false_is_default=False)

        feature_names = _without_first(columns, target)
        _refuse_prediction_as_target(prediction_feature, target)
        if prediction_feature is not None and prediction_feature not in feature_names:
            raise DatasetError("Prediction feature " + str(prediction_feature) + " not present in dataframe.")
        # A prediction column stays among the feature names: the dataset counts
        # every column but the target among them and gives the prediction its role.

        categorical, target_continuous = _categorical_list(
            spark_df, target, prediction_feature, settings, feature_names
        )
        training, testing, validation = _converted_dates(cls, [training, testing, validation], settings)

        builder = (
            cls()
            .add_feature_names(feature_names)
            .add_target_name(target)
            .add_prediction_name(prediction_feature)
            .add_feature_training_data(training)
            .add_feature_validation_data(validation)
            .add_feature_test_data(testing)
        )
        builder = _with_roles(builder, settings, categorical)
        return _with_target_kind_and_name(builder, target_continuous, settings)

    # The one-call operations check their arguments, then pass them on, bundled as the
    # factories bundle theirs, to their factory's core, on the class named here rather than
    # on ``cls``, and build without checking the frames again; the bias builder has its own
    # pair of the same shape over other parameters.
    @classmethod
    @use_config_for_missing_args
    def dataset(
        cls,
        features: SparkDataFrame,
        target: Optional[SparkDataFrame] = None,
        label: Optional[str] = None,
        prediction: Optional[str] = None,
        cat_col: Optional[List[str]] = None,
        cont_col: Optional[List[str]] = None,
        id_col: Optional[List[str]] = None,
        date_col: Optional[List[str]] = None,
        train_valid_test_splits: Tuple[float, float, float] = (0.8, 0.2, 0.0),
        random_seed: int = 2,
        convert_date_cols: bool = False,
        datetime_format: str = "",
        name: Optional[str] = None,
        register_creation: bool = True,
    ) -> SimpleSparkDataset:
        """Build a simple Spark dataset from one frame in one call, split at random.

        Arguments left out are taken from the host's configuration when it has a
        value of the same name. Unless ``register_creation`` is false, the new dataset is announced
        to the host with the event ``DATASET_CREATED``.

        Parameters
        ----------
        features : pyspark.sql.DataFrame
            All rows, the target column among them.
        target : None
            Must be None: a Spark dataset's target is a column of ``features``.
        label : str, optional
            The target column; by default the last column.
        prediction : str, optional
            A column of model predictions; it cannot be the target. A name that is no column
            is refused before any Spark work, with a ValueError ("<name> not in training
            data").
        cat_col, cont_col, id_col, date_col : list of str, optional
            The categorical, continuous, id and date features, as for ``from_spark_dataframe``.
        train_valid_test_splits : tuple of float, default (0.8, 0.2, 0.0)
            The weights of the training, validation and testing parts.
        random_seed : int, default 2
            The seed of the random split.
        convert_date_cols : bool, default False
            Whether to convert the date features to timestamps.
        datetime_format : str, default ""
            The format of the dates as texts.
        name : str, optional
            The dataset's name; without one (and none configured), the empty text "".
        register_creation : bool, default True
            Whether to announce the new dataset to the host.

        Returns
        -------
        SimpleSparkDataset

        Raises
        ------
        ValueError
            When ``target`` is given, ``train_valid_test_splits`` are not three numbers,
            none negative, with a positive sum, or ``prediction`` is not a column.
        TypeError
            When a frame is not a Spark DataFrame, or is a Spark Connect DataFrame (a classic
            Spark session is needed).
        DatasetError
            When a named column is not in the data, or the prediction column is the target.
            Column names are checked against the schema before any Spark job runs.

        Examples
        --------
        >>> from spark.datasets import SimpleSparkDatasetBuilder
        >>> rows = [(months, "basic" if months % 3 else "premium", months % 2) for months in range(20)]
        >>> frame = spark.createDataFrame(rows, "tenure long, plan string, churned int")
        >>> dataset = SimpleSparkDatasetBuilder.dataset(
        ...     frame, label="churned", cat_col=["plan"], train_valid_test_splits=(0.7, 0.15, 0.15)
        ... )
        >>> dataset.number_of_samples == frame.count()
        True
        >>> dataset.categorical_features, dataset.continuous_features, dataset.target_name
        (('plan',), ('tenure',), 'churned')
        >>> dataset.name  # no name given: the empty text
        ''
        """
        _refuse_prediction_as_target(prediction, label)
        if target is not None:
            raise ValueError("For a spark dataset the target should be in the same dataframe as the features")
        require_classic_dataframe(features, "features")
        _require_split_weights(train_valid_test_splits, "train_valid_test_splits")
        _require_prediction_column(prediction, [features])
        settings = _Settings.of(cat_col, cont_col, id_col, date_col, convert_date_cols, datetime_format, name)
        split = _RandomSplit.settled(features, train_valid_test_splits, random_seed, label)
        # The frame and the weights are checked: the factory's core and ``build``'s trust them.
        dataset = SimpleSparkDatasetBuilder._split_at_random(
            split=split, prediction_feature=prediction, settings=settings
        )._assemble()
        if register_creation:
            handle_event(Events.DATASET_CREATED, dataset)
        return dataset

    @classmethod
    @use_config_section_for_missing_args(section_name="dataset")
    def datasets(
        cls,
        training_features: Optional[SparkDataFrame] = None,
        training_target: Optional[SparkDataFrame] = None,
        validation_features: Optional[SparkDataFrame] = None,
        validation_target: Optional[SparkDataFrame] = None,
        testing_features: Optional[SparkDataFrame] = None,
        testing_target: Optional[SparkDataFrame] = None,
        label: Optional[str] = None,
        prediction: Optional[str] = None,
        cat_col: Optional[List[str]] = None,
        cont_col: Optional[List[str]] = None,
        id_col: Optional[List[str]] = None,
        date_col: Optional[List[str]] = None,
        convert_date_cols: bool = False,
        datetime_format: str = "",
        name: Optional[str] = None,
        register_creation: bool = True,
    ) -> SimpleSparkDataset:
        """Build a simple Spark dataset in one call from frames already split.

        Arguments left out are taken from the host's configuration (its section "dataset") when it has a
        value of the same name. Unless ``register_creation`` is false, the new dataset is announced
        to the host with the event ``DATASET_CREATED``.

        Parameters
        ----------
        training_features, validation_features, testing_features : pyspark.sql.DataFrame, optional
            The segments, each with the target column among its columns.
        training_target, validation_target, testing_target : None
            Must be None: a Spark dataset's target is a column of the segments.
        label : str, optional
            The target column; by default the last column.
        prediction : str, optional
            A column of model predictions; it cannot be the target.
        cat_col, cont_col, id_col, date_col : list of str, optional
            The categorical, continuous, id and date features, as for
            ``from_split_spark_dataframes``.
        convert_date_cols : bool, default False
            Whether to convert the date features to timestamps.
        datetime_format : str, default ""
            The format of the dates as texts.
        name : str, optional
            The dataset's name; without one (and none configured), the empty text "".
        register_creation : bool, default True
            Whether to announce the new dataset to the host.

        Returns
        -------
        SimpleSparkDataset

        Raises
        ------
        ValueError
            When a target frame is given.
        TypeError
            When a frame is not a Spark DataFrame, or is a Spark Connect DataFrame (a classic
            Spark session is needed).
        DatasetError
            When a named column is not in the data, or the prediction column is the target.
            Column names are checked against the schema before any Spark job runs.

        Examples
        --------
        >>> from spark.datasets import SimpleSparkDatasetBuilder
        >>> schema = "tenure long, plan string, churned int"
        >>> train = spark.createDataFrame([(1, "basic", 0), (30, "premium", 1)], schema)
        >>> valid = spark.createDataFrame([(12, "basic", 1)], schema)
        >>> dataset = SimpleSparkDatasetBuilder.datasets(
        ...     training_features=train, validation_features=valid, label="churned", name="churn"
        ... )
        >>> dataset.number_of_training_samples, dataset.number_of_validation_samples
        (2, 1)
        >>> dataset.number_of_testing_samples  # no testing frame: an empty segment
        0
        >>> dataset.categorical_features, dataset.name  # the texts guessed categorical
        (('plan',), 'churn')
        """
        for segment, target_frame in zip(
            _SEGMENT_LABELS, (training_target, validation_target, testing_target), strict=True
        ):
            if target_frame is not None:
                raise ValueError(
                    "For a spark dataset the "
                    + segment
                    + " target should be in the same dataframe as the features"
                )
        _refuse_prediction_as_target(prediction, label)
        frames = (training_features, validation_features, testing_features)
        _require_feature_frames(*frames)
        settings = _Settings.of(cat_col, cont_col, id_col, date_col, convert_date_cols, datetime_format, name)
        # The frames are checked: the factory's core and ``build``'s trust them.
        dataset = SimpleSparkDatasetBuilder._from_checked_frames(
            frames=frames, target_feature=label, prediction_feature=prediction, settings=settings
        )._assemble()
        if register_creation:
            handle_event(Events.DATASET_CREATED, dataset)
        return dataset


_Builder = TypeVar("_Builder", bound=SimpleSparkDatasetBuilder)


def _categorical_list(
    spark_df: SparkDataFrame,
    target: str,
    prediction: Optional[str],
    settings: _Settings,
    feature_names: List[str],
) -> Tuple[List[str], bool]:
    """The categorical names for the builder and whether the target is continuous. An unknown
    continuous name, and an id, date or categorical name that the role steps would refuse, are
    refused before any Spark work."""
    _check_continuous_names(settings.cont_features, spark_df.columns)
    _check_role_names(feature_names, target, settings)
    candidates, target_continuous = _categorical_candidates(spark_df, target, prediction, settings)
    return _without_id_and_date(candidates, settings), target_continuous


def _converted_dates(
    cls: Type[SimpleSparkDatasetBuilder], frames: List[SparkDataFrame], settings: _Settings
) -> List[SparkDataFrame]:
    """The frames with their date columns converted by ``cls.convert_date_columns``, one after the other,
    when date names are given and the conversion is asked for; otherwise the frames themselves."""
    date_features = settings.date_features
    if date_features is None or not settings.convert_date_cols:
        return frames
    return [
        cls.convert_date_columns(
            frame,
            date_features=date_features,
            convert_date_cols=settings.convert_date_cols,
            datetime_format=settings.datetime_format,
        )
        for frame in frames
    ]


def _with_roles(builder: _Builder, settings: _Settings, categorical: List[str]) -> _Builder:
    """The builder after the id, the date and the categorical step, in that order."""
    id_features, date_features = settings.id_features, settings.date_features
    return (
        builder.add_id_features(id_features if id_features is not None else [])
        .add_date_features(date_features if date_features is not None else [])
        .add_categorical_features(categorical)
    )


def _with_target_kind_and_name(builder: _Builder, target_continuous: bool, settings: _Settings) -> _Builder:
    """The builder with a continuous target when it was judged so, and with the name when one is given."""
    if target_continuous:
        builder = builder.set_continuous_target()
    if settings.dataset_name is not None:
        builder = builder.add_name(settings.dataset_name)
    return builder


def _categorical_candidates(
    spark_df: SparkDataFrame, target: str, prediction: Optional[str], settings: _Settings
) -> Tuple[List[str], bool]:
    """The categorical candidates (before id and date names are taken out) and whether the target
    is continuous. A ``cat_features`` list that names the target makes it categorical without a
    guess; otherwise the column-kind guess judges it. Derived candidates leave out the target and
    ``prediction``; a given list is a copy of the caller's, less the target's first occurrence.
    """
    cat_features, cont_features = settings.cat_features, settings.cont_features
    if cat_features is not None and target in cat_features:
        return _given_candidates(cat_features, target), False

    if cat_features is None and cont_features is None:
        # The guess over the whole frame judges the target by the same row count and
        # distinct count as a guess over the target alone: one job serves both.
        guessed, _ = spark_guess_cont_cat_col(spark_df)
        target_continuous = target not in guessed
        return [name for name in guessed if name != target and name != prediction], target_continuous

    target_categorical, _ = spark_guess_cont_cat_col(spark_df.select(column(target)))
    target_continuous = not target_categorical
    if cat_features is not None:
        return _given_candidates(cat_features, target), target_continuous
    # Reached only with continuous names given and no categorical ones.
    continuous = set(cast(List[str], cont_features))
    candidates = [
        name
        for name in distinct_names(spark_df.columns)
        if name not in continuous and name != target and name != prediction
    ]
    return candidates, target_continuous


def _given_candidates(cat_features: List[str], target: str) -> List[str]:
    """The caller's categorical names as candidates: a copy, less the target's first occurrence."""
    candidates = list(cat_features)
    if target in candidates:
        candidates.remove(target)
    return candidates


def _check_role_names(feature_names: List[str], target: str, settings: _Settings) -> None:
    """DatasetError for the names that the id, the date and then the categorical step would refuse,
    as those steps word it, before the guesses run Spark jobs.

    The categorical step gets the caller's names as the candidates that the guesses leave them
    (the target's first occurrence taken out, then the id and date names); derived candidates
    are feature names by their making, so only given ones are checked.
    """
    steps: List[List[str]] = [settings.id_features or [], settings.date_features or []]
    if settings.cat_features is not None:
        steps.append(_without_id_and_date(_given_candidates(settings.cat_features, target), settings))
    known = set(feature_names)
    for names in steps:
        missing = [name for name in names if name not in known]
        if missing:
            raise _unknown_features(missing)


def _without_id_and_date(candidates: List[str], settings: _Settings) -> List[str]:
    """The candidates without id and date names, sorted, once each, wherever such names are given."""
    id_features, date_features = settings.id_features, settings.date_features
    if id_features is None and date_features is None:
        return candidates
    return sorted(without_id_and_date(candidates, id_features or [], date_features or []))


def _aligned_frames(frames: List[Optional[SparkDataFrame]]) -> List[Optional[SparkDataFrame]]:
    """The frames, each checked for repeated column names, and the validation and testing frames
    checked against the first given frame's names and brought into its column order, since Spark
    unites frames by position.
    """
    reference: Optional[List[str]] = None
    aligned: List[Optional[SparkDataFrame]] = []
    for segment, frame in zip(_SEGMENT_LABELS, frames, strict=True):
        if frame is None:
            aligned.append(None)
            continue
        columns = frame.columns
        names = distinct_names(columns)
        if len(names) != len(columns):
            raise DatasetError("Duplicate columns in " + segment + " dataframe.")
        if reference is None:
            reference = names
        elif names:
            known = set(reference)
            if any(name not in known for name in names):
                raise DatasetError(
                    segment.capitalize() + " dataframe contains columns not in training dataframe"
                )
            if len(names) == len(reference) and names != reference:
                frame = frame.select(*[column(name) for name in reference])
        aligned.append(frame)
    return aligned


def _check_continuous_names(cont_features: Optional[List[str]], columns: List[str]) -> None:
    """DatasetError unless every given continuous name is a column, as for categorical names."""
    if cont_features is None:
        return
    known = set(columns)
    missing = [name for name in cont_features if name not in known]
    if missing:
        raise _unknown_features(missing)


def _split_keeps_every_row(splits: Sequence[Any]) -> bool:
    """Whether Spark's random split by these weights puts every row in a segment.

    Spark draws a double in [0, 1) for each row and keeps it in the segment whose range of the
    weights' normalised running sums holds the draw. Those sums, computed here as Spark computes
    them, can end a rounding below 1.0, and a row drawn at or above the last one is in no segment.
    Weights that are not finite floats are left to Spark (and to the check of each segment).
    """
    weights = _spark_weights(splits)
    if not all(isinstance(w, float) and math.isfinite(w) for w in weights):
        return False
    total = 0.0
    for weight in weights:
        total += weight
    if not total > 0.0:
        return False
    running = 0.0
    for weight in weights:
        running += weight / total
    return running >= 1.0


def _spark_weights(splits: Sequence[Any]) -> List[Any]:
    """The split weights as floats: Spark's random split takes doubles and refuses integers."""
    return [
        float(cast(SupportsFloat, weight))
        if isinstance(weight, numbers.Number) and not isinstance(weight, complex)
        else weight
        for weight in splits
    ]
