"""Define Abstract Dataset class"""

import math
import uuid
from decimal import Decimal
from functools import lru_cache
from numbers import Number  # noqa: F401
from typing import Any, Callable, Dict, Iterable, List, Optional, Sequence, Tuple, Union, cast  # noqa: F401

import pandas as pd
from pyspark import StorageLevel
from pyspark.sql import SparkSession  # noqa: F401
from pyspark.sql import functions as F
from pyspark.sql import types as T
from pyspark.sql.dataframe import DataFrame

# The module's surface binds these names; they stay bound here whatever the code below uses.
from pyspark.sql.functions import col, format_string, lit, when  # noqa: F401
from pyspark.sql.functions import count as spark_count  # noqa: F401
from pyspark.sql.functions import max as spark_max  # noqa: F401
from pyspark.sql.functions import mean as spark_mean  # noqa: F401
from pyspark.sql.functions import min as spark_min  # noqa: F401
from pyspark.sql.functions import stddev as spark_std  # noqa: F401
from pyspark.sql.types import (  # noqa: F401
    ArrayType,
    BinaryType,
    BooleanType,
    ByteType,
    DataType,
    DateType,
    DecimalType,
    DoubleType,
    FloatType,
    IntegerType,
    LongType,
    MapType,
    NullType,
    NumericType,
    ShortType,
    StringType,
    StructField,
    StructType,
    TimestampNTZType,
    TimestampType,
)

from morvik.dataprofile import DataProfile, FeatureDataProfile, FeatureType  # noqa: F401
from morvik.datasets import AbstractDataset, DataBackend, DatasetSegment  # noqa: F401
from morvik.utils import ensure_mutual_exclusion
from spark._checks import (
    require_bin_count,
    require_classic_frame,
    require_numeric_column,
    require_running_session,
)
from spark._columns import is_ordered
from spark._histograms import numeric_histogram, value_count_histogram
from spark._names import column, columns
from spark._types import (
    FLOATING_TYPE_NAMES,  # noqa: F401  (part of the module's surface)
    NUMERIC_TYPE_NAMES,
)
from spark.utils import computeNumericHistogram  # noqa: F401

from ._profile import (
    all_data_aggregates,
    counted_distinct_values,
    feature_profile,
    frame_figures,
    kept_by_dropna,
    profiles_extremes,
    value_type,
)
from ._roles import (
    distinct_names,
    name_list,
    or_empty,
    require_known_roles,
    require_one_kind_of_value,
    set_text,
    without_id_and_date,
)
from ._segments import (
    HeldFrame,
    SegmentParts,
    filled_segments,
    first_given_segment,
    require_in_every_segment,
    require_uniting_types,
    session_of,
)
from ._statistics import (
    PERCENTILE_TYPE_NAMES,
    Percentile,
    nan_placed,
    only_row,
    percentile_aggregates,
    resolved_field,
)
from ._violations import (
    column_exceeds,
    naming_columns,
    record_identifier,
    rows_repeated_on,
    sorted_by_position,
    sorted_rows,
)


class BaseSparkDatasetMixin:
    """
    Spark Dataset Mixin
    """

    spark_numeric_types = list(NUMERIC_TYPE_NAMES)

    # The dataset's copies of its segments and their union, which every query reads: refused
    # once the dataset's Spark session is stopped.
    _held_training = HeldFrame()
    _held_validation = HeldFrame()
    _held_testing = HeldFrame()
    _all_data = HeldFrame()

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
        """Validate the segments and column roles and hold the dataset's data.

        Parameters
        ----------
        training_data, validation_data, testing_data : pyspark.sql.DataFrame, optional
            The three segments, each with the same columns in the same order. A segment not
            given is an empty frame with the columns of the first one given.
        feature_names : sequence of str
            Every column but the target (a prediction column included); required.
        categorical_features, continuous_features, date_features, id_features : sequence of str, optional
            The roles of the features; every feature needs one, and no feature is both
            categorical and continuous. An id or date feature leaves the other two roles.
        history : list of (str, str, dict), optional
            The dataset's history, kept (not copied); a new empty list by default.
        target_name : str, optional
            The target column; by default the last column of the training segment.
        prediction_name : str, optional
            A column of model predictions; None when there is none.
        name : str, optional
            The dataset's name; by default (None) its id. A given name is kept as it is, the
            empty text too, which the builders pass when they were given no name.
        target_categorical : bool, default True
            Whether the target is categorical.
        predictions_categorical : bool, default True
            Whether the predictions are categorical. ``SimpleSparkDataset`` and
            ``BiasSparkDataset`` take no such argument: their predictions are categorical.

        Raises
        ------
        ValueError
            When no feature names or no segment is given, when the target or prediction column
            is missing from a segment, when a role names no feature or a feature has no role or
            two kinds, when the feature names do not match the training columns in number, or
            when the validation or testing columns differ from the training columns in names,
            order or in types that would not unite.
        TypeError
            When a segment is a Spark Connect DataFrame: a classic Spark session is needed.

        Notes
        -----
        The dataset's data are computed, and kept (persisted) for the operations after, when
        an operation first needs them. Construction plans the partitions of the segments and
        of all data, though, and planning runs Spark jobs in some cases: for a segment sorted
        by ``orderBy`` (Spark samples it for its ranges); with adaptive query execution on
        (``spark.sql.adaptive.enabled``, Spark's default), for a segment whose plan holds a
        shuffle (a ``repartition``, a grouping, a join), since adaptive execution runs the
        stages before a shuffle to plan what follows it; and with pyspark 3.5 and adaptive
        execution on, for any segment. With adaptive execution off and no segment sorted by
        ``orderBy``, construction runs no Spark job.
        """
        if feature_names is None:
            raise ValueError("No feature names specified.")
        categorical_features = or_empty(categorical_features)
        continuous_features = or_empty(continuous_features)
        date_features = or_empty(date_features)
        id_features = or_empty(id_features)

        self._history = history if history is not None else []

        first_given = first_given_segment(training_data, validation_data, testing_data)
        for parameter, given_segment in (
            ("training_data", training_data),
            ("validation_data", validation_data),
            ("testing_data", testing_data),
        ):
            require_classic_frame(given_segment, parameter)
        schema = first_given.schema
        session = session_of(first_given)
        self.empty_pred = session.createDataFrame([], T.StructType())
        # A segment not given is an empty frame of the first given segment's columns.
        training_data, validation_data, testing_data = filled_segments(
            session, schema, (training_data, validation_data, testing_data)
        )

        if target_name is None:
            target_name = training_data.columns[-1]
        given = (training_data, validation_data, testing_data)
        require_in_every_segment(target_name, given)
        if prediction_name is not None:
            require_in_every_segment(prediction_name, given)

        require_known_roles(
            feature_names, categorical_features, continuous_features, date_features, id_features
        )
        require_one_kind_of_value(categorical_features, continuous_features)
        categorical_features = without_id_and_date(categorical_features, id_features, date_features)
        continuous_features = without_id_and_date(continuous_features, id_features, date_features)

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
        self._checksum: Dict[str, str] = {}

        self._require_a_kind_for_every_feature()
        self._require_segments_like_training()
        self._hold_segments()

        date_names = self.date_feature_names
        self._non_id_date_features = [
            f
            for f in self._feature_names
            if f not in self._id_features
            and f not in date_names
            and f != self._target_name
            and f != self._prediction_name
        ]

    def _require_a_kind_for_every_feature(self) -> None:
        """Refuses a feature that is neither categorical, continuous, an id nor a date."""
        kinds = (
            set(self._categorical_features)
            | set(self._continuous_features)
            | set(self._id_features)
            | set(self._date_features)
        )
        without_kind = [f for f in distinct_names(self._feature_names) if f not in kinds]
        if without_kind:
            raise ValueError(f"Category of features {set_text(without_kind)} not specified.")

    def _require_segments_like_training(self) -> None:
        """Refuses feature names fewer or more than the training columns but the target, then a
        validation or testing segment whose columns are not the training columns or whose types
        would not unite with theirs."""
        training_columns = self._training_data.columns
        if len(self._feature_names) + 1 != len(training_columns):
            raise ValueError(
                f"Expecting {len(training_columns) - 1} feature names but you provided "
                f"{len(self._feature_names)}."
            )
        for segment, in_text, segment_name in (
            (self._validation_data, "validationdata", "validation"),
            (self._testing_data, "testdata", "testing"),
        ):
            columns = segment.columns
            if columns != training_columns:
                raise ValueError(
                    f"Expecting {len(training_columns)} features in {in_text} but you provided "
                    f"{len(columns)}."
                )
            require_uniting_types(self._training_data, segment, segment_name)

    def _hold_segments(self) -> None:
        """Holds the dataset's copies of its segments and unites them into all data.

        Each segment is computed once: the dataset reads every segment (its checksum included)
        from a persisted copy of its own, with the segment's rows, partitions and types.
        """
        self._held_training = self._held_copy(self._training_data)
        self._held_validation = self._held_copy(self._validation_data)
        self._held_testing = self._held_copy(self._testing_data)
        self._all_data = self._held_training.union(self._held_validation).union(self._held_testing)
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
        # Spark groups the copies' partitions into those of all data when it first plans all
        # data's persisted rows. Plan them now, while no copy is held yet: coalescing copies
        # that are already held groups their partitions by where they are held, which would
        # give all data other partitions (and its rows another order) than coalescing the
        # segments themselves. Planning runs no Spark job.
        self._all_data.rdd.getNumPartitions()

    def _held_copy(self, segment: DataFrame) -> DataFrame:
        """The segment, persisted as the dataset's own copy.

        The condition holds in every row and names the dataset, so that Spark takes the copy
        for a frame of its own: it persists neither the caller's frame nor a copy that another
        dataset holds of the same frame. The copy is held on disk, which leaves the memory to
        the persisted union of all data, and costs a read of a segment far less than
        computing the segment again.
        """
        return segment.where(F.lit(self._id) == F.lit(self._id)).persist(StorageLevel.DISK_ONLY)

    @property
    def data_backend(self) -> DataBackend:
        """The data back end of every Spark dataset: ``DataBackend.SPARK``."""
        return DataBackend.SPARK

    @property
    def overall_checksum(self) -> str:
        """The checksum of all rows: 16 lowercase hexadecimal digits.

        A dataset derived by ``filter`` computes no checksums; its checksums are zeros.
        """
        return self._overall_checksum

    @property
    def checksum(self) -> Dict[str, str]:
        """The checksum of each segment, keyed "training_data", "validation_data" and
        "testing_data": the dataset's own dictionary, not a copy.
        """
        return self._checksum

    @property
    def history(self) -> List[Tuple[str, str, dict]]:
        """The dataset's history: the list given at construction itself, not a copy."""
        return self._history

    @property
    def id(self) -> str:
        """The dataset's id: the text of a random UUID made at construction."""
        return self._id

    @property
    def name(self) -> str:
        """The dataset's name: the one given at construction, else its id.

        A dataset that a builder makes without a name is named by the empty text "", not by
        its id.
        """
        return self._name

    @property
    def number_of_features(self) -> int:
        """The number of features that are neither id nor date features.

        The target, the prediction column and (for a bias dataset that does not retain it) the
        protected column are not counted.
        """
        return len(self.feature_names)

    @property
    def number_of_id_features(self) -> int:
        """The number of id features."""
        return len(self._id_features)

    @property
    def number_of_date_features(self) -> int:
        """The number of date features."""
        return len(self._date_features)

    # Row counts are whole-segment Spark jobs; the memo runs each once per dataset.
    @property
    @lru_cache(maxsize=128)  # noqa: B019
    def number_of_samples(self) -> int:
        """The number of rows of all three segments together.

        The first read counts them in one Spark job (with adaptive query execution off; with
        it on, Spark runs the count's shuffle as a job of its own); later reads give the
        remembered count, after the dataset's Spark session is stopped too. A count not made
        before the stop is refused with a RuntimeError, as for the segments' counts.
        """
        return self._all_data.count()

    @property
    @lru_cache(maxsize=128)  # noqa: B019
    def number_of_training_samples(self) -> int:
        """The number of rows of the training segment, counted once and remembered."""
        return self._held_training.count()

    @property
    @lru_cache(maxsize=128)  # noqa: B019
    def number_of_validation_samples(self) -> int:
        """The number of rows of the validation segment, counted once and remembered."""
        return self._held_validation.count()

    @property
    @lru_cache(maxsize=128)  # noqa: B019
    def number_of_testing_samples(self) -> int:
        """The number of rows of the testing segment, counted once and remembered."""
        return self._held_testing.count()

    @property
    def all_features(self) -> DataFrame:
        """All rows, in the columns of ``all_feature_names`` (id and date features included)."""
        return self._all_data.select(columns(list(self.all_feature_names)))

    @property
    def features(self) -> DataFrame:
        """All rows, in the columns of the features that are neither id nor date features."""
        return self._all_data.select(columns(self._non_id_date_features))

    @property
    def id_features(self) -> DataFrame:
        """All rows, in the id feature columns (no columns when there are none)."""
        return self._all_data.select(columns(self._id_features))

    @property
    def date_features(self) -> DataFrame:
        """All rows, in the date feature columns (no columns when there are none)."""
        return self._all_data.select(columns(self._date_features))

    @property
    def features_training(self) -> DataFrame:
        """The training rows, in the columns of the features that are neither id nor date features."""
        return self._held_training.select(columns(self._non_id_date_features))

    @property
    def id_features_training(self) -> DataFrame:
        """The training rows, in the id feature columns."""
        return self._held_training.select(columns(self._id_features))

    @property
    def date_features_training(self) -> DataFrame:
        """The training rows, in the date feature columns."""
        return self._held_training.select(columns(self._date_features))

    @property
    def target_training(self) -> DataFrame:
        """The training rows, in the target column alone."""
        return self._held_training.select(column(self._target_name))

    @property
    def features_validation(self) -> DataFrame:
        """The validation rows, in the columns of the features that are neither id nor date features."""
        return self._held_validation.select(columns(self._non_id_date_features))

    @property
    def id_features_validation(self) -> DataFrame:
        """The validation rows, in the id feature columns."""
        return self._held_validation.select(columns(self._id_features))

    @property
    def date_features_validation(self) -> DataFrame:
        """The validation rows, in the date feature columns."""
        return self._held_validation.select(columns(self._date_features))

    @property
    def target_validation(self) -> DataFrame:
        """The validation rows, in the target column alone."""
        return self._held_validation.select(column(self._target_name))

    @property
    def features_testing(self) -> DataFrame:
        """The testing rows, in the columns of the features that are neither id nor date features."""
        return self._held_testing.select(columns(self._non_id_date_features))

    @property
    def id_features_testing(self) -> DataFrame:
        """The testing rows, in the id feature columns."""
        return self._held_testing.select(columns(self._id_features))

    @property
    def date_features_testing(self) -> DataFrame:
        """The testing rows, in the date feature columns."""
        return self._held_testing.select(columns(self._date_features))

    @property
    def target_testing(self) -> DataFrame:
        """The testing rows, in the target column alone."""
        return self._held_testing.select(column(self._target_name))

    @property
    def target(self) -> DataFrame:
        """All rows, in the target column alone."""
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
        """All rows, in the prediction column alone.

        A frame without columns or rows when the dataset has no prediction column; the same
        holds for the segments' prediction selections.
        """
        return self._prediction_of(self._all_data)

    @property
    def prediction_training(self) -> DataFrame:
        """The training rows, in the prediction column alone (no columns without one)."""
        return self._prediction_of(self._held_training)

    @property
    def prediction_validation(self) -> DataFrame:
        """The validation rows, in the prediction column alone (no columns without one)."""
        return self._prediction_of(self._held_validation)

    @property
    def prediction_testing(self) -> DataFrame:
        """The testing rows, in the prediction column alone (no columns without one)."""
        return self._prediction_of(self._held_testing)

    @property
    def prediction_name(self) -> Optional[str]:
        """The prediction column's name, None when the dataset has none."""
        return self._prediction_name

    @property
    def prediction_categorical(self) -> bool:
        """Whether the predictions are categorical; the target's kind when there is no
        prediction column.

        ``SimpleSparkDataset`` and ``BiasSparkDataset`` always have categorical predictions:
        with a prediction column this is True (and the data profile profiles the column as
        categorical), whatever the target's kind.
        """
        if not self.has_predictions:
            return self.target_categorical
        return self._prediction_categorical

    @property
    def has_predictions(self) -> bool:
        """Whether the dataset has a prediction column."""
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
        the kind stored in ``other``; both lists keep the order of the names given and stored."""
        new_names = distinct_names(value)
        allowed = set(self._feature_names) | set(self.get_restricted_features())
        unknown = [name for name in new_names if name not in allowed]
        if unknown:
            raise ValueError(f"Feature(s) {set_text(unknown)} not in dataset features.")
        restricted = set(self.get_restricted_features())
        new_names = [name for name in new_names if name not in restricted]
        setattr(self, own, new_names)
        left_out = set(new_names) | set(self._id_features) | set(self._date_features)
        setattr(self, other, [name for name in distinct_names(self._feature_names) if name not in left_out])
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
        """Whether the target is categorical (``is_target_categorical()``)."""
        return self.is_target_categorical()

    @property
    def target_name(self) -> str:
        """The target column's name."""
        return self._target_name

    def feature(self, name: str, mask: str = "") -> DataFrame:
        """Returns all data in the dataset for the specified feature.

        Args:
            name: The name of the feature.
            mask: A Spark SQL filter expression over any column of the dataset, applied before
                the column is selected; the empty text (the default) means no filter.

        Returns:
            Column: The data for the specified feature
                (a one-column pyspark.sql.DataFrame of the rows of all three segments that
                satisfy the mask, not a pyspark.sql.Column).

        Raises:
            ValueError: When Spark refuses the mask as the frame is made (a syntax error, an
                unknown column), and when a mask is given and the dataset has no column
                ``name``: "Problem with mask ... for feature ...".
            pyspark.errors.AnalysisException: When no mask is given and the dataset has no
                column ``name``.
            RuntimeError: When the dataset's Spark session is stopped (as for every operation
                that reads the dataset's data).
        """
        # Read before the mask is tried: a stopped session is no fault of the mask.
        data = self._all_data
        if mask == "":
            return data.select(column(name))
        try:
            return data.filter(mask).select(column(name))
        except Exception:
            raise ValueError(f'Problem with mask "{mask}" for feature "{name}"')  # noqa: B904

    def feature_training(self, name: str, mask: str = "") -> DataFrame:
        """Returns training data for the specified feature.

        Args:
            name: The name of the feature.
            mask: A Spark SQL filter expression over any column of the segment, applied before
                the column is selected; the empty text (the default) means no filter.

        Returns:
            Any The training data for the specified feature
                (a one-column pyspark.sql.DataFrame of the training rows that satisfy the mask).

        Raises:
            pyspark.errors.AnalysisException: When Spark refuses the mask (a syntax error, an
                unknown column) or the segment has no column ``name``; unlike ``feature``, the
                error of a mask is not turned into a ValueError.
        """
        return self._masked_column(self._held_training, name, mask)

    def feature_validation(self, name: str, mask: str = "") -> DataFrame:
        """Returns validation data for the specified feature.

        Args:
            name: The name of the feature.
            mask: A Spark SQL filter expression over any column of the segment, applied before
                the column is selected; the empty text (the default) means no filter.

        Returns:
            Any: The validation data for the specified feature
                (a one-column pyspark.sql.DataFrame of the validation rows that satisfy the mask).

        Raises:
            pyspark.errors.AnalysisException: When Spark refuses the mask (a syntax error, an
                unknown column) or the segment has no column ``name``; unlike ``feature``, the
                error of a mask is not turned into a ValueError.
        """
        return self._masked_column(self._held_validation, name, mask)

    def feature_testing(self, name: str, mask: str = "") -> DataFrame:
        """Returns testing data for the specified feature.

        Args:
            name: The name of the feature.
            mask: A Spark SQL filter expression over any column of the segment, applied before
                the column is selected; the empty text (the default) means no filter.

        Returns:
            Any The testing data for the specified feature
                (a one-column pyspark.sql.DataFrame of the testing rows that satisfy the mask).

        Raises:
            pyspark.errors.AnalysisException: When Spark refuses the mask (a syntax error, an
                unknown column) or the segment has no column ``name``; unlike ``feature``, the
                error of a mask is not turned into a ValueError.
        """
        return self._masked_column(self._held_testing, name, mask)

    @staticmethod
    def _masked_column(segment: DataFrame, name: str, mask: str) -> DataFrame:
        # The filter runs on the whole segment first, so the mask may name any of its columns.
        if mask == "":
            return segment.select(column(name))
        return segment.filter(mask).select(column(name))

    def is_target_categorical(self) -> bool:
        """Whether the target is categorical: the value given at construction."""
        return self._target_categorical

    def is_numerical(self, afeature: str) -> Optional[bool]:
        """Whether a column has a numeric Spark type.

        Parameters
        ----------
        afeature : str
            A column name; Spark's rules resolve it (by default letter case aside).

        Returns
        -------
        bool or None
            True for a byte, short, integer, long, float, double or decimal column, False for
            a column of any other type, None when the dataset has no such column.
        """
        fields = self._all_data.schema.fields
        field = next((f for f in fields if f.name == afeature), None)
        if field is None and isinstance(afeature, str):
            # Spark's own resolution: by default a name in other letter case is the same column.
            field = resolved_field(self._all_data, afeature)
        if field is None:
            return None
        return field.dataType.typeName() in self.spark_numeric_types

    def is_categorical_feature(self, afeature: str) -> bool:
        """Whether ``afeature`` is a categorical feature."""
        return afeature in self._categorical_features

    def is_continuous_feature(self, afeature: str) -> bool:
        """Whether ``afeature`` is a continuous feature."""
        return afeature in self._continuous_features

    def is_target_continuous(self) -> bool:
        """Whether the target is continuous (not categorical)."""
        return not self._target_categorical

    def is_id_feature(self, afeature: str) -> bool:
        """Whether ``afeature`` is an id feature."""
        return afeature in self._id_features

    def is_date_feature(self, afeature: str) -> bool:
        """Whether ``afeature`` is a date feature."""
        return afeature in self._date_features

    def get_restricted_features(self) -> Tuple[str, ...]:
        """The names never counted as features: the target, then the prediction column.

        A bias dataset adds its protected column unless it retains it as a feature.
        """
        prediction_name = self.prediction_name
        if prediction_name is not None:
            return (self._target_name, prediction_name)
        return (self._target_name,)

    def to_dataframe(self) -> pd.DataFrame:
        """Return this dataset as a Pandas Dataframe instance"""
        return self._all_data.toPandas()

    # -- analyses --

    def get_feature_profile(
        self, feature: str, feature_vals: DataFrame, atype: FeatureType
    ) -> FeatureDataProfile:
        """Generate a feature profile for a single feature"""
        # The frame is the caller's, and the row count may be remembered: neither reads a frame
        # that the dataset holds.
        self._require_running_session()
        number_of_samples = self.number_of_samples
        with_extremes = profiles_extremes(atype)
        with_distinct = atype != FeatureType.Continuous
        figures = frame_figures(feature_vals, feature, with_extremes, with_distinct)
        return feature_profile(
            feature,
            atype,
            number_of_samples,
            rows=figures["rows"],
            kept=figures["kept"],
            minimum=figures["minimum"] if with_extremes else None,
            maximum=figures["maximum"] if with_extremes else None,
            distinct=figures["distinct"] if with_distinct else None,
        )

    def generate_data_profile(self, group_by: Optional[str] = None) -> DataProfile:
        """Create a data profile record"""
        if group_by is not None:
            raise NotImplementedError("Group By not implemented for Spark")
        data_profile = DataProfile(name=self.name, hash=self.overall_checksum)
        profiled = self._profiled_columns()
        if (
            getattr(self.get_feature_profile, "__func__", None)
            is not BaseSparkDatasetMixin.get_feature_profile
        ):
            # A replaced get_feature_profile decides the profiles itself, one column at a time.
            for name, atype, frame in profiled:
                data_profile.add_feature_profile(self.get_feature_profile(name, frame(), atype))
            return data_profile

        for profile in self._profiles_of_all_data([(name, atype) for name, atype, _ in profiled]):
            data_profile.add_feature_profile(profile)
        return data_profile

    def _profiled_columns(self) -> List[Tuple[str, FeatureType, Callable[[], DataFrame]]]:
        """(name, kind, the frame the column is profiled from) of each feature, then of the target
        and of the prediction column."""
        profiled: List[Tuple[str, FeatureType, Callable[[], DataFrame]]] = [
            (name, self._feature_type(name), lambda name=name: self.feature(name))  # type: ignore[misc]
            for name in self.all_feature_names
        ]
        profiled.append((self._target_name, value_type(self._target_categorical), lambda: self.target))
        if self.has_predictions:
            prediction_type = value_type(self._prediction_categorical)
            profiled.append((cast(str, self._prediction_name), prediction_type, lambda: self.prediction))
        return profiled

    def _feature_type(self, name: str) -> FeatureType:
        """The kind of a feature's profile, by its role."""
        if self.is_categorical_feature(name):
            return FeatureType.Categorical
        if self.is_continuous_feature(name):
            return FeatureType.Continuous
        if self.is_id_feature(name):
            return FeatureType.ID
        return FeatureType.Date

    def _profiles_of_all_data(self, profiled: List[Tuple[str, FeatureType]]) -> List[FeatureDataProfile]:
        """The profiles of the named columns of all data, in two Spark jobs whatever their number:
        one aggregate for the row count, the kept rows and the extremes, one for the distinct counts."""
        data = self._all_data
        # The columns as Spark resolves the names (an unknown name fails here, as it would alone).
        fields = data.select(columns([name for name, _ in profiled])).schema.fields
        figures = only_row(data.selectExpr(*all_data_aggregates(profiled, fields))).asDict()
        number_of_samples = figures["rows"]
        distinct = counted_distinct_values(data, profiled, fields, figures, number_of_samples)
        return [
            feature_profile(
                name,
                atype,
                number_of_samples,
                rows=number_of_samples,
                kept=figures[f"kept{i}"],
                minimum=figures[f"min{i}"] if profiles_extremes(atype) else None,
                maximum=figures[f"max{i}"] if profiles_extremes(atype) else None,
                distinct=distinct.get(i),
            )
            for i, (name, atype) in enumerate(profiled)
        ]

    def histogram(self, feature_name: str, bins: int = 15):
        """The distribution of one column over all rows (the three segments together).

        Null values, and NaN in a float or double column, are counted nowhere.

        Parameters
        ----------
        feature_name : str
            Any column of the dataset: a feature, the target, an id, date, prediction or
            protected column.
        bins : int, default 15
            The number of equal-width bins of a numeric column that is not integer-coded.

        Returns
        -------
        list or tuple
            A numeric column gives the list ``[labels, counts]``. An integer-coded column (at
            most 100 distinct values, all whole numbers) has as many equal-width bins between
            its least and greatest value as it has distinct values, which need not fall one
            to a bin: the first bin is labelled by the least value, each other one by its
            midpoint, rounded to a whole number (a half to the even one); the values 1, 1, 2,
            10, 10, 10 give the labels '1', '6', '8' and the counts 3, 0, 3. Any other numeric
            column has ``bins`` bins labelled by their ``bins + 1`` edges, rounded to 2 decimal
            places. The greatest value counts in the last bin. Decimals, integers beyond what
            doubles hold and doubles whose range times the bins passes the largest double are
            counted on their exact values (other doubles by Spark's ``width_bucket``, whose
            rounding may move a value within a rounding error of an edge to the bin beside
            it), and decimal labels do not depend on the caller's decimal context. A numeric column
            without a finite value gives ``[[], []]``; infinities count nowhere. A column of
            any other type gives the tuple ``(values, counts)``: each value as text with its
            number of rows, the most frequent first, and values of equal counts in ascending
            order of value as Spark orders the column's type (texts by their code points,
            false before true, dates and timestamps by time), the same however the data are
            partitioned.

        Raises
        ------
        ValueError
            When the dataset has no such column, or ``bins`` is not a positive integer; or
            (after the first Spark job) when the range of a float or double column is wider
            than a double holds, so that its bins have no finite width.

        Examples
        --------
        >>> from spark.datasets import SimpleSparkDataset
        >>> rows = [(1, "a"), (2, "a"), (2, "b"), (3, "a"), (3, "a"), (3, "b"), (4, "a"), (5, "a")]
        >>> frame = spark.createDataFrame([(*row, 0) for row in rows], "rooms int, colour string, sold int")
        >>> dataset = SimpleSparkDataset(
        ...     training_data=frame, feature_names=["rooms", "colour"], target_name="sold",
        ...     categorical_features=["colour"], continuous_features=["rooms"],
        ... )
        >>> dataset.histogram("rooms")  # integers 1, 2, 2, 3, 3, 3, 4, 5
        [['1', '2', '3', '4', '5'], [1, 2, 3, 1, 1]]
        >>> dataset.histogram("colour")  # texts: a six times, b twice
        (['a', 'b'], [6, 2])
        """
        data = self._all_data
        field = resolved_field(data, feature_name)
        if field is None:
            raise ValueError(f"No feature, protected feature or target {feature_name} in dataset.")
        bins = require_bin_count(bins)
        type_name = field.dataType.typeName()
        # The rows that na.drop would keep (na.drop itself cannot resolve a name with a dot).
        feature_df = data.select(column(field.name)).where(kept_by_dropna([field]))
        if type_name in self.spark_numeric_types:
            return numeric_histogram(feature_df, field.name, type_name, bins)
        return value_count_histogram(feature_df, field.name)

    @lru_cache(maxsize=128)  # noqa: B019
    def get_segment_data(
        self, name: str, dataset_segment: DatasetSegment = DatasetSegment.ALL, mask: str = ""
    ) -> DataFrame:
        """One column of a segment, filtered by a mask.

        Parameters
        ----------
        name : str
            The column.
        dataset_segment : DatasetSegment, default DatasetSegment.ALL
            ``TRAINING``, ``VALIDATION`` or ``TESTING`` reads that segment; any other value
            (``ALL``) reads all data.
        mask : str, default ""
            A Spark SQL filter expression over any column of the segment; the empty text
            means no filter.

        Returns
        -------
        pyspark.sql.DataFrame
            A lazy frame of the one column. Calls with the same arguments, passed the same way,
            return the same frame object (a memo of 128 entries shared by all datasets).

        Raises
        ------
        ValueError
            For a mask that fails on a feature of all data ("Problem with mask ...").
        pyspark.errors.AnalysisException
            For an unknown column, or a mask that fails on a segment or on the target.
        RuntimeError
            When the dataset's Spark session is stopped and the frame is not remembered yet
            (the statistics check the session for a remembered frame too).
        """
        parts = self._segment_parts(dataset_segment)
        if name != self.target_name:
            return parts.feature(name, mask)
        if mask == "":
            return getattr(self, parts.target_property)
        return parts.frame.filter(mask).select(column(self.target_name))

    @lru_cache(maxsize=128)  # noqa: B019
    def filter_count(self, condition: str, dataset_segment: DatasetSegment = DatasetSegment.ALL) -> int:
        """The number of rows of a segment that satisfy a condition.

        Parameters
        ----------
        condition : str
            A Spark SQL filter expression; the empty text counts every row.
        dataset_segment : DatasetSegment, default DatasetSegment.ALL
            ``TRAINING``, ``VALIDATION`` or ``TESTING`` reads that segment; any other value
            (``ALL``) reads all data.

        Returns
        -------
        int
            The count, computed once per dataset and arguments, then remembered: one Spark job
            with adaptive query execution off (with it on, the count's shuffle is a job of its
            own). A remembered count is given after the dataset's Spark session is stopped too;
            a count not made before the stop is refused with a RuntimeError.
        """
        data = self._segment_frame(dataset_segment)
        if condition != "":
            data = data.filter(condition=condition)
        return data.count()

    def _segment_frame(self, dataset_segment: DatasetSegment) -> DataFrame:
        """The frame that a segment argument selects: one segment, or all data for any other value."""
        return self._segment_parts(dataset_segment).frame

    def _segment_parts(self, dataset_segment: DatasetSegment) -> SegmentParts:
        """What a segment argument selects: TRAINING, VALIDATION and TESTING their segment, any
        other value (ALL, None, a text) all data. Refused once the dataset's session is stopped."""
        if dataset_segment == DatasetSegment.TRAINING:
            return SegmentParts(
                self._held_training, self._training_data, self.feature_training, "target_training"
            )
        if dataset_segment == DatasetSegment.VALIDATION:
            return SegmentParts(
                self._held_validation, self._validation_data, self.feature_validation, "target_validation"
            )
        if dataset_segment == DatasetSegment.TESTING:
            return SegmentParts(
                self._held_testing, self._testing_data, self.feature_testing, "target_testing"
            )
        return SegmentParts(self._all_data, None, self.feature, "target")

    def _require_running_session(self) -> None:
        """RuntimeError when the session that holds the dataset's data is stopped: for a query of
        a frame that is not read from the frames the dataset holds (which refuse it themselves)."""
        require_running_session(self._all_data, "the dataset")

    def _statistic_data(self, name: str, dataset_segment: DatasetSegment, mask: str) -> DataFrame:
        """The column a statistic reads, from ``get_segment_data`` called by keyword.

        The session is checked first: a frame that the memo kept from before the session was
        stopped would fail only once the statistic is asked of it, and not in words that say why.
        """
        self._require_running_session()
        return self.get_segment_data(name=name, dataset_segment=dataset_segment, mask=mask)

    def feature_min(self, name: str, dataset_segment: DatasetSegment = DatasetSegment.ALL, mask: str = ""):
        """The smallest value of a column in a segment.

        Parameters
        ----------
        name : str
            The column.
        dataset_segment : DatasetSegment, default DatasetSegment.ALL
            ``TRAINING``, ``VALIDATION`` or ``TESTING`` reads that segment; any other value
            (``ALL``) reads all data.
        mask : str, default ""
            A Spark SQL filter expression over any column of the segment; the empty text
            means no filter.

        Returns
        -------
        Any
            A value of the column's own type; None when the selection holds no value. Spark
            orders NaN above every number (+inf included), so in a float or double column
            NaN is the smallest value only of a selection that holds no number.
        """
        segment_data = self._statistic_data(name, dataset_segment, mask)
        (minimum,) = only_row(segment_data.select(F.min(column(name))))
        return minimum

    def feature_max(
        self, name: str, dataset_segment: DatasetSegment = DatasetSegment.ALL, mask: str = ""
    ) -> Any:
        """The largest value of a column in a segment.

        Parameters
        ----------
        name : str
            The column.
        dataset_segment : DatasetSegment, default DatasetSegment.ALL
            ``TRAINING``, ``VALIDATION`` or ``TESTING`` reads that segment; any other value
            (``ALL``) reads all data.
        mask : str, default ""
            A Spark SQL filter expression over any column of the segment; the empty text
            means no filter.

        Returns
        -------
        Any
            A value of the column's own type; None when the selection holds no value. Spark
            orders NaN above every number (+inf included), so in a float or double column
            NaN is the largest value of a selection that holds a NaN.
        """
        segment_data = self._statistic_data(name, dataset_segment, mask)
        (maximum,) = only_row(segment_data.select(F.max(column(name))))
        return maximum

    def feature_combined_std(
        self,
        other_dataset: "AbstractDataset[DataFrame, DataFrame]",
        name: str,
        dataset_segment: DatasetSegment = DatasetSegment.ALL,
        mask: str = "",
    ) -> Optional[float]:
        """The sample standard deviation of a column over this and another dataset together.

        Every selected row of both datasets counts, so rows that both hold count twice.

        Parameters
        ----------
        other_dataset : AbstractDataset
            Another Spark dataset with a column of the same name.
        name : str
            The numeric column.
        dataset_segment : DatasetSegment, default DatasetSegment.ALL
            ``TRAINING``, ``VALIDATION`` or ``TESTING`` reads that segment; any other value
            (``ALL``) reads all data.
        mask : str, default ""
            A Spark SQL filter expression over any column of the segment; the empty text
            means no filter. The segment and mask select the rows of both datasets.

        Returns
        -------
        float or None
            The standard deviation; None when the selections hold fewer than two values
            together. NaN when they hold two or more and, in a float or double column, a NaN
            or an infinity among them.

        Raises
        ------
        ValueError
            When the other dataset's data back end is not Spark ("Incompatible dataset
            backends").
        TypeError
            When the column is not numeric in either dataset, whatever the ANSI setting.
        """
        # The host's abstract dataset declares no members: every dataset of the host answers these.
        if other_dataset.data_backend != self.data_backend:  # type: ignore[attr-defined]
            raise ValueError("Incompatible dataset backends")
        segment_data = self._statistic_data(name, dataset_segment, mask)
        segment_data_other = other_dataset.get_segment_data(  # type: ignore[attr-defined]
            name=name, dataset_segment=dataset_segment, mask=mask
        )
        self._require_numeric(segment_data, name, "The combined standard deviation")
        self._require_numeric(
            segment_data_other, name, "The combined standard deviation", " in the other dataset"
        )
        combined_dist = segment_data.union(segment_data_other)
        (std,) = only_row(combined_dist.select(F.stddev(column(name))))
        return std

    def get_feature_categories(
        self, name: str, dataset_segment: DatasetSegment = DatasetSegment.ALL, mask: str = ""
    ) -> Tuple[Any, ...]:
        """The distinct values of a column in a segment, sorted.

        Parameters
        ----------
        name : str
            The column.
        dataset_segment : DatasetSegment, default DatasetSegment.ALL
            ``TRAINING``, ``VALIDATION`` or ``TESTING`` reads that segment; any other value
            (``ALL``) reads all data.
        mask : str, default ""
            A Spark SQL filter expression over any column of the segment; the empty text
            means no filter.

        Returns
        -------
        tuple
            The distinct values (null included) in Spark's order of the column's type: null
            first, NaN after every number. The empty tuple when no row is selected.
        """
        segment_data = self._statistic_data(name, dataset_segment, mask)
        # Spark sorts in its own order of the column's type, which also places NaN (after every
        # number) and null (first), where Python's sort cannot. The distinct values all come back
        # to the caller anyway, so one sorted partition costs no extra job.
        categories = (
            segment_data.dropDuplicates()
            .coalesce(1)
            .sortWithinPartitions(column(name).asc_nulls_first())
            .collect()
        )
        return tuple(row[0] for row in categories)

    def all_identical(
        self, name: str, dataset_segment: DatasetSegment = DatasetSegment.ALL, mask: str = ""
    ) -> bool:
        """Whether the selected rows of a column hold exactly one distinct value.

        Null counts as a value, and values are told apart as Spark's ``dropDuplicates``
        tells them: NaN equals NaN and -0.0 equals 0.0 (inside a user-defined type, such as
        ``pyspark.ml.linalg.VectorUDT``, the bits of a float decide).

        Parameters
        ----------
        name : str
            The column.
        dataset_segment : DatasetSegment, default DatasetSegment.ALL
            ``TRAINING``, ``VALIDATION`` or ``TESTING`` reads that segment; any other value
            (``ALL``) reads all data.
        mask : str, default ""
            A Spark SQL filter expression over any column of the segment; the empty text
            means no filter.

        Returns
        -------
        bool
            True for one distinct value; False for two or more, and for no rows.

        Raises
        ------
        pyspark.errors.AnalysisException
            For a column of maps, or of values that hold maps, whose distinct values Spark
            does not take.
        """
        segment_data = self._statistic_data(name, dataset_segment, mask)
        # Inside a user-defined type, Spark's equality and dropDuplicates part ways on -0.0
        # and NaN: a column that holds one keeps dropDuplicates' answer.
        if not is_ordered(segment_data.schema.fields[0].dataType, through_udt=False):
            return segment_data.dropDuplicates().limit(2).count() == 1
        # One value (null counting as a value) without a shuffle: no rows, or some null and some
        # not, is not one value; otherwise the smallest and largest value are one value exactly
        # when Spark's equality says so, which like dropDuplicates takes NaN as equal to NaN and
        # -0.0 as equal to 0.0.
        value = column(name)
        rows, values, same = only_row(
            segment_data.agg(F.count(F.lit(1)), F.count(value), F.min(value) == F.max(value))
        )
        if rows == 0:
            return False
        if values == 0:
            return True
        return values == rows and bool(same)

    def median(
        self, name: str, dataset_segment: DatasetSegment = DatasetSegment.ALL, mask: str = ""
    ) -> Percentile:
        """The approximate median of a numeric, date or timestamp column in a segment.

        Parameters
        ----------
        name : str
            The column.
        dataset_segment : DatasetSegment, default DatasetSegment.ALL
            ``TRAINING``, ``VALIDATION`` or ``TESTING`` reads that segment; any other value
            (``ALL``) reads all data.
        mask : str, default ""
            A Spark SQL filter expression over any column of the segment; the empty text
            means no filter.

        Returns
        -------
        int, float, decimal.Decimal, datetime.date or datetime.datetime
            A value of the column itself (Spark's ``percentile_approx`` at accuracy 10000, no
            interpolation): an int for an integral column, a Decimal for a decimal column, a
            date for a date column, a datetime for a timestamp column (with or without time
            zone), a float otherwise; NaN when the selection holds no value. Since the type
            is the column's, the result is annotated ``float | Any``: ``float(median)`` needs no
            cast.

        Raises
        ------
        TypeError
            When the column is neither numeric nor a date or timestamp (booleans and texts
            included), whatever the ANSI setting.

        Notes
        -----
        The values of a float or double column are taken in Spark's order, which places NaN
        above every number (+inf included), whatever the partitioning. Of the n non-null values
        in that order, the level p takes the value of rank ceil(p * n), at least 1: the rank
        that numpy's ``quantile`` with ``method="inverted_cdf"`` takes, and ``numpy.sort``
        places NaN last too. A level whose rank falls among the NaN gives NaN; any other level
        the approximate percentile of the numbers at that rank, exact on fewer values than
        half the accuracy. A zero is given as 0.0, whatever its sign. So the median of 1, NaN,
        3, NaN, 5 and 2 (rank 3 of 1, 2, 3, 5, NaN, NaN) is 3.0, that of 1, NaN and NaN is NaN.
        """
        segment_data = self._statistic_data(name, dataset_segment, mask)
        self._require_numeric(segment_data, name, "The median", also=PERCENTILE_TYPE_NAMES)
        data_type = segment_data.schema.fields[0].dataType
        levels = [0.5]
        aggregates = percentile_aggregates(column(name), data_type, levels, 10000, "median")
        median = nan_placed(only_row(segment_data.select(*aggregates)), data_type, levels, "median")
        if median is None:
            return math.nan
        return median[0]

    def mean(
        self, name: str, dataset_segment: DatasetSegment = DatasetSegment.ALL, mask: str = ""
    ) -> Union[float, Decimal]:
        """The average of a numeric column in a segment.

        Parameters
        ----------
        name : str
            The column.
        dataset_segment : DatasetSegment, default DatasetSegment.ALL
            ``TRAINING``, ``VALIDATION`` or ``TESTING`` reads that segment; any other value
            (``ALL``) reads all data.
        mask : str, default ""
            A Spark SQL filter expression over any column of the segment; the empty text
            means no filter.

        Returns
        -------
        float or decimal.Decimal
            A float; a Decimal for a decimal column. NaN when the selection holds no value,
            when the average of a decimal column overflows its type, and when a float or
            double selection holds a NaN (or both infinities).

        Raises
        ------
        TypeError
            When the column is not numeric (booleans and texts included), whatever the ANSI
            setting.
        """
        segment_data = self._statistic_data(name, dataset_segment, mask)
        self._require_numeric(segment_data, name, "The mean")
        # A decimal average that overflows is null whatever the ANSI setting (not an error
        # with ANSI on and null with it off).
        result = only_row(segment_data.select(F.try_avg(column(name)).alias("mean")))
        if result["mean"] is None:
            return math.nan
        return result["mean"]

    def quantiles(
        self,
        name: str,
        quantile_vals: List[float],
        dataset_segment: DatasetSegment = DatasetSegment.ALL,
        mask: str = "",
    ) -> List[Percentile]:
        """Approximate quantiles of a numeric, date or timestamp column in a segment.

        Parameters
        ----------
        name : str
            The column.
        quantile_vals : list of float
            The probabilities, each from 0 to 1.
        dataset_segment : DatasetSegment, default DatasetSegment.ALL
            ``TRAINING``, ``VALIDATION`` or ``TESTING`` reads that segment; any other value
            (``ALL``) reads all data.
        mask : str, default ""
            A Spark SQL filter expression over any column of the segment; the empty text
            means no filter.

        Returns
        -------
        list of int, float, decimal.Decimal, datetime.date or datetime.datetime
            One value of the column per probability, in their order (Spark's
            ``percentile_approx`` at accuracy 1000000, no interpolation), of the column's own
            type as for ``median`` (and annotated as its result is); a NaN per probability when
            the selection holds no value.

        Raises
        ------
        TypeError
            When the column is neither numeric nor a date or timestamp (booleans and texts
            included), whatever the ANSI setting.

        Notes
        -----
        NaN takes its place as for ``median``: above every number, whatever the partitioning,
        so that a probability whose rank falls among the NaN gives NaN. The values 1, NaN, 3,
        NaN, 5 and 2 give ``[1.0, 2.0, 3.0, nan]`` at 0, 0.25, 0.5 and 1. Of a selection with
        a value, quantile 0 equals its ``feature_min`` and quantile 1 its ``feature_max``.
        """
        segment_data = self._statistic_data(name, dataset_segment, mask)
        self._require_numeric(segment_data, name, "Quantiles", also=PERCENTILE_TYPE_NAMES)
        data_type = segment_data.schema.fields[0].dataType
        aggregates = percentile_aggregates(column(name), data_type, quantile_vals, 1000000, "quantiles")
        result = segment_data.select(*aggregates).collect()
        quantiles = nan_placed(result[0], data_type, quantile_vals, "quantiles")
        if quantiles is None:
            no_value: List[Percentile] = [math.nan]
            return no_value * len(quantile_vals)
        return quantiles

    def _require_numeric(
        self,
        segment_data: DataFrame,
        name: str,
        statistic: str,
        where: str = "",
        also: Tuple[str, ...] = (),
    ) -> None:
        """Refuses a column whose type is not numeric (nor one of the type names ``also``),
        the same way whatever the ANSI setting: the numeric types are ``spark_numeric_types``."""
        data_type = segment_data.schema.fields[0].dataType
        require_numeric_column(data_type, f'"{name}"{where}', statistic, self.spark_numeric_types, also)

    def _valid_ids(self, ids: Optional[Sequence[str]]) -> Tuple[str, ...]:
        """``ids`` with None standing for the id features; every name must be an id feature."""
        id_names = self.id_feature_names
        if ids is None:
            return id_names
        ids = name_list(ids)
        for name in ids:
            if name not in id_names:
                raise ValueError(f"{name} is not a valid id feature.")
        return tuple(ids)

    def check_column_ordering_violations(
        self, gt_feature: str, lt_feature: str, ids: Optional[Tuple[str, ...]] = None
    ) -> Iterable:
        """Rows in which one column's value exceeds another's that should be the greater.

        Parameters
        ----------
        gt_feature : str
            The feature (or the target) whose value should be the greater or equal one.
        lt_feature : str
            The feature (or the target) whose value should be the smaller or equal one.
        ids : tuple of str, optional
            Id features that name a reported row; by default the dataset's id features.

        Returns
        -------
        Iterable
            pandas' ``iterrows()`` over the rows of all data where ``lt_feature`` is greater
            than ``gt_feature``, with the columns "order_violation_id", ``lt_feature``,
            ``gt_feature`` and the ids. "order_violation_id" names a row by its key columns
            ("a=7|b=x"): the ids, or without ids every other feature in sorted order. The
            rows come in ascending order of the ids, then of ``lt_feature``, ``gt_feature``
            and "order_violation_id", each as Spark orders its type, nulls last (see
            ``check_duplicate_row_violations``): the same order however the data are
            partitioned.

            A row with a null in either column is no violation. Values of one type compare as
            Spark orders them (NaN above every number, and equal to NaN). Numbers of
            different types compare by value, exactly (the long 2**53 + 1 is greater than the
            double 2**53, the decimal(20,0) 2**60 equals the double 2**60), with one
            exception: a float or double that is no integer and is the nearest double to a
            decimal compares with it as Spark reads it in the decimal's type, through the text
            Java's Double.toString writes for it (the double 0.1 equals the decimal 0.10). NaN
            is greater than every number, and the infinities lie beyond them. A date meets a
            timestamp, or a timestamp without time zone, as its midnight, and a timestamp
            without time zone meets a timestamp as its wall-clock time, both in the session's
            time zone. The answer is the same whatever the ANSI setting.

        Raises
        ------
        ValueError
            When a column is neither a feature nor the target, or a name of ``ids`` is not an
            id feature.
        TypeError
            When the values of the two columns do not compare: of different kinds (numbers
            and texts, dates and texts, booleans and numbers ...), texts of different
            collations, arrays or structs of different types, or values that Spark does not
            order (maps ...); the message names both columns and their types. Raised before
            any Spark job.
        """
        all_names = self.all_feature_names
        for feature in (gt_feature, lt_feature):
            if feature not in all_names and feature != self.target_name:
                raise ValueError(f"Feature or target {feature} does not exist.")
        ids = self._valid_ids(ids)
        reported = ["order_violation_id", lt_feature, gt_feature, *ids]
        key_columns = naming_columns(ids, all_names, {lt_feature, gt_feature})
        # The comparison reads the data before the identifier takes the place of a data column
        # that has its name.
        violations = (
            self._all_data.where(column_exceeds(self._all_data, lt_feature, gt_feature))
            .withColumn("order_violation_id", record_identifier(key_columns))
            .select(columns(reported))
        )
        # The ids lead the order, then the two compared columns and the identifier.
        in_order = sorted_by_position(violations, [*range(3, len(reported)), 1, 2, 0])
        rows: pd.DataFrame = in_order.toPandas()
        return rows.iterrows()

    def check_duplicate_row_violations(
        self,
        duplicate_features_subset: Optional[Tuple[str, ...]] = None,
        ids: Optional[Tuple[str, ...]] = None,
    ) -> Iterable:
        """Rows that agree with another row on the compared columns.

        Parameters
        ----------
        duplicate_features_subset : tuple of str, optional
            The columns compared; by default every feature that is not among the ids.
        ids : tuple of str, optional
            Id features that name a reported row; by default the dataset's id features.

        Returns
        -------
        Iterable
            pandas' ``iterrows()`` over the repeated rows of all data in the feature columns,
            with a "duplicate_record_id" column that names each row as in
            ``check_column_ordering_violations``. The rows come in ascending order of the
            compared columns, the first of them first, then of every feature column in its
            order, each as Spark orders its type, nulls last: numbers by value (NaN above
            every number, -0.0 before 0.0), texts by their code points, dates and timestamps
            by time; columns that Spark does not order (maps) by their text. Only rows equal
            in every column tie, so the order is the same however the data are partitioned.

        Raises
        ------
        ValueError
            When a name of ``ids`` is not an id feature.
        """
        ids = self._valid_ids(ids)
        all_names = self.all_feature_names
        if duplicate_features_subset is None:
            duplicate_features_subset = tuple(name for name in all_names if name not in ids)
        subset = distinct_names(name_list(duplicate_features_subset))
        key_columns = naming_columns(ids, all_names, subset)
        duplicates = rows_repeated_on(self.all_features, subset).select(columns(all_names))
        duplicates = sorted_rows(duplicates, subset).withColumn(
            "duplicate_record_id", record_identifier(key_columns)
        )
        rows: pd.DataFrame = duplicates.toPandas()
        return rows.iterrows()

    def check_missing_ids(self, id_feature: str, primary_ids: Optional[List[str]] = None) -> Iterable:
        """Rows without a value in an id column.

        Parameters
        ----------
        id_feature : str
            The column tested for nulls.
        primary_ids : list of str, optional
            The columns that name a reported row; by default the other id features.

        Returns
        -------
        Iterable
            pandas' ``iterrows()`` over the rows of all data whose ``id_feature`` is null, in
            the feature columns, with a "missing_record_id" column that names each row. The
            rows come in ascending order of the key columns that name them, then of every
            feature column in its order, as in ``check_duplicate_row_violations``.
        """
        if primary_ids is None:
            primary_ids = distinct_names(name for name in self.id_feature_names if name != id_feature)
        primary_ids = name_list(primary_ids)
        key_columns = naming_columns(primary_ids, self.all_feature_names, {id_feature})
        missing = sorted_rows(self.all_features.where(column(id_feature).isNull()), key_columns)
        missing = missing.withColumn("missing_record_id", record_identifier(key_columns))
        rows: pd.DataFrame = missing.toPandas()
        return rows.iterrows()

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
            are neither id nor date features, the target and the prediction column), the
            prediction column's name (None without one), the target's name, and None (a bias
            dataset gives the list of its protected column here).
        """
        calculation_features = list(self._non_id_date_features)
        calculation_features.append(self.target_name)
        if self.has_predictions:
            calculation_features.append(cast(str, self.prediction_name))
        data = self._held_validation
        if condition != "":
            data = data.filter(condition)
        return data.select(columns(calculation_features)), self.prediction_name, self.target_name, None
