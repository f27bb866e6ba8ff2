from typing import Any, List, Optional, Tuple

# Module surface: this pyspark name stays bound under this exact name.
from pyspark.sql import DataFrame as SparkDataFrame

from morvik.biasparams import BiasParams
from morvik.config import use_config_for_missing_args, use_config_section_for_missing_args
from morvik.db.events import Events, handle_event
from spark._checks import as_names, require_dataframe

from .. import BiasSparkDataset
from .._sessions import require_classic_frame
from .simple_dataset_builder import (
    DatasetError,
    SimpleSparkDatasetBuilder,
    _refuse_prediction_as_target,
    _require_feature_frames,
    _require_split_weights,
    _settled_target,
)


class BiasSparkDatasetBuilder(SimpleSparkDatasetBuilder):
    def reset(self):
        super().reset()
        self.protected_name = None
        self.retain_protected_feature = False
        return self

    def build(self):
        self._require_classic_frames()
        self._split_feature_data()
        self._ensure_some_data()
        return BiasSparkDataset(
            **self._dataset_arguments(
                protected_name=self.protected_name,
                retain_protected_feature=self.retain_protected_feature,
            )
        )

    def add_protected_name(self, protected_name: str) -> "BiasSparkDatasetBuilder":
        self.protected_name = protected_name
        return self

    def set_retain_protected_feature(self, retain_protected_feature: bool) -> "BiasSparkDatasetBuilder":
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
        require_dataframe(spark_df, "spark_df")
        require_classic_frame(spark_df, "spark_df")
        _require_split_weights(splits, "splits")
        columns = spark_df.columns
        target = _settled_target(columns, target_feature, any_false_is_default=True)
        _require_protected(protected_feature)
        if protected_feature not in columns:
            raise DatasetError("Protected feature " + str(protected_feature) + " not present in dataframe.")
        categorical = _categorical_without_protected(
            cat_features, protected_feature, retain_protected_feature
        )

        # The delegation passes every argument by keyword, as do the one-call operations
        # below: the parallel calls follow the factories' own signatures.
        builder = super().from_spark_dataframe(
            spark_df=spark_df,
            splits=splits,
            target_feature=target,
            cat_features=categorical,
            cont_features=cont_features,
            id_features=id_features,
            date_features=date_features,
            dataset_name=dataset_name,
            convert_date_cols=convert_date_cols,
            datetime_format=datetime_format,
            random_seed=random_seed,
        )
        return _finished(builder, predicted_feature, protected_feature, retain_protected_feature)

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
        _require_protected(protected_feature)
        for segment, frame in (("training", training), ("validation", validation), ("testing", testing)):
            if frame is None:
                continue
            require_dataframe(frame, segment)
            require_classic_frame(frame, segment)
            if protected_feature not in frame.columns:
                raise DatasetError(
                    "Protected feature "
                    + str(protected_feature)
                    + " not present in "
                    + segment
                    + " dataframe."
                )
        categorical = _categorical_without_protected(
            cat_features, protected_feature, retain_protected_feature
        )

        builder = super().from_split_spark_dataframes(
            training=training,
            validation=validation,
            testing=testing,
            target_feature=target_feature,
            cat_features=categorical,
            cont_features=cont_features,
            id_features=id_features,
            date_features=date_features,
            dataset_name=dataset_name,
            convert_date_cols=convert_date_cols,
            datetime_format=datetime_format,
        )
        return _finished(builder, predicted_feature, protected_feature, retain_protected_feature)

    @classmethod
    @use_config_for_missing_args
    def dataset(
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
        _refuse_prediction_as_target(prediction, label)
        require_dataframe(features, "features")
        require_classic_frame(features, "features")
        _require_split_weights(train_valid_test_splits, "train_valid_test_splits")
        protected, retain = _protected_and_retain(bias_params, remove_protected_from_features)
        dataset = BiasSparkDatasetBuilder.from_spark_dataframe(
            spark_df=features,
            splits=train_valid_test_splits,
            target_feature=label,
            predicted_feature=prediction,
            cat_features=cat_col,
            cont_features=cont_col,
            id_features=id_col,
            date_features=date_col,
            random_seed=random_seed,
            protected_feature=protected,
            retain_protected_feature=retain,
            convert_date_cols=convert_date_cols,
            datetime_format=datetime_format,
            dataset_name=name,
        ).build()
        if register_creation:
            handle_event(Events.DATASET_CREATED, dataset)
        return dataset

    @classmethod
    @use_config_section_for_missing_args(section_name="dataset")
    def datasets(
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
        _refuse_prediction_as_target(prediction, label)
        _require_feature_frames(training_features, validation_features, testing_features)
        protected, retain = _protected_and_retain(bias_params, remove_protected_from_features)
        dataset = BiasSparkDatasetBuilder.from_split_spark_dataframes(
            training=training_features,
            validation=validation_features,
            testing=testing_features,
            target_feature=label,
            predicted_feature=prediction,
            cat_features=cat_col,
            cont_features=cont_col,
            id_features=id_col,
            date_features=date_col,
            protected_feature=protected,
            retain_protected_feature=retain,
            convert_date_cols=convert_date_cols,
            datetime_format=datetime_format,
            dataset_name=name,
        ).build()
        if register_creation:
            handle_event(Events.DATASET_CREATED, dataset)
        return dataset

    @classmethod
    @use_config_section_for_missing_args(section_name="dataset")
    def bias_params(
        cls,
        bias_params: Optional[BiasParams] = None,
        protected=None,
        privileged=None,
        unprivileged=None,
        positive_outcome_label=None,
        negative_outcome_label=None,
    ) -> BiasParams:
        if bias_params is None:
            return BiasParams(
                protected=protected,
                privileged=privileged,
                unprivileged=unprivileged,
                positive_outcome_label=positive_outcome_label,
                negative_outcome_label=negative_outcome_label,
            )
        return bias_params


def _require_protected(protected_feature: Optional[str]) -> None:
    if protected_feature is None:
        raise DatasetError("No protected feature specified. You might want to use a SimpleDataset.")


def _categorical_without_protected(
    cat_features: Any, protected_feature: str, retain_protected_feature: Any
) -> Optional[List[str]]:
    """A copy of the categorical names (the caller's list keeps the protected column), without the
    first occurrence of the protected column unless it is retained; None stays None."""
    categorical = as_names(cat_features)
    if not retain_protected_feature and categorical is not None and protected_feature in categorical:
        categorical.remove(protected_feature)
    return categorical


def _finished(
    builder: SimpleSparkDatasetBuilder,
    predicted_feature: Optional[str],
    protected_feature: str,
    retain_protected_feature: Any,
) -> BiasSparkDatasetBuilder:
    """The builder from the simple factory with the prediction column (when given), the protected
    column and the retain flag, the last two stored as given."""
    if predicted_feature is not None:
        builder = builder.add_prediction_name(predicted_feature)
    if not isinstance(builder, BiasSparkDatasetBuilder):
        raise Exception("Problem with the builder")
    return builder.add_protected_name(protected_feature).set_retain_protected_feature(
        retain_protected_feature
    )


def _protected_and_retain(
    bias_params: Optional[BiasParams], remove_protected_from_features: Any
) -> Tuple[Optional[str], bool]:
    """The protected column of the bias parameters (None without them) and whether to retain it."""
    protected = None if bias_params is None else bias_params.protected
    return protected, not remove_protected_from_features
