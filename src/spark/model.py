import uuid
from typing import Any, Optional

from pyspark.sql import DataFrame as SparkDataFrame

from morvik.model import BaseModel
from spark._names import quote_identifier


class SparkPrecalculatedModel(BaseModel):
    NAME = "SparkPrecalculated"

    def __init__(
        self, features: SparkDataFrame, prediction_label: str, model_label: Optional[str] = None
    ) -> None:
        self.features = features.persist()
        self.prediction_label = prediction_label
        self.model_fitted = self
        if model_label is None:
            self.model_label = type(self).NAME + "_" + str(uuid.uuid1())
        else:
            self.model_label = model_label

    def fit(self, x: Any, y: Any) -> None:
        pass

    def predict(self, x: SparkDataFrame) -> SparkDataFrame:
        if not isinstance(x, SparkDataFrame):
            raise ValueError(self.NAME + " can only predict on a spark dataframe")
        feature_cols = list(self.features.columns)
        join_cols = list(set(feature_cols) & set(x.columns))
        df_with_predictions = x.join(
            self.features.dropDuplicates(subset=feature_cols), on=join_cols, how="left"
        )
        # Names are quoted so that blanks, dots and backquotes reach their columns.
        return df_with_predictions.select([quote_identifier(c) for c in [*x.columns, self.prediction_label]])
