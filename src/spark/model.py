"""A model of predictions stored in a Spark DataFrame."""

import uuid
from typing import Any, Optional

from pyspark.sql import DataFrame as SparkDataFrame

from morvik.model import BaseModel
from spark._names import quote_identifier


class SparkPrecalculatedModel(BaseModel):
    """Predictions computed elsewhere, stored in a DataFrame, presented as a model.

    ``predict`` attaches the stored prediction to each row of a DataFrame by the
    columns that both frames share; the model never trains. The stored frame is
    persisted at construction and never unpersisted. It works in classic sessions and,
    with pyspark 4, in Spark Connect sessions, and the predictions calculation
    (``spark.predictions_from_sklearn``) returns its ``predict`` result and
    ``prediction_label``.

    Parameters
    ----------
    features : pyspark.sql.DataFrame
        The stored rows: the identifying columns and the prediction column.
    prediction_label : str
        The name of the prediction column in ``features`` and in the result of
        ``predict``.
    model_label : str, optional
        The model's label; by default ``NAME``, "_" and a new time-based UUID.

    Examples
    --------
    >>> from spark import SparkPrecalculatedModel
    >>> stored = spark.createDataFrame([(1, 0.5), (2, 0.7)], "id long, score double")
    >>> model = SparkPrecalculatedModel(stored, "score")
    >>> model.predict(spark.createDataFrame([(1,), (3,)], "id long")).orderBy("id").collect()
    [Row(id=1, score=0.5), Row(id=3, score=None)]
    """

    NAME = "SparkPrecalculated"

    def __init__(
        self, features: SparkDataFrame, prediction_label: str, model_label: Optional[str] = None
    ) -> None:
        """Persist ``features`` and take the prediction column's name and the model's label."""
        self.features = features.persist()
        self.prediction_label = prediction_label
        self.model_fitted = self
        if model_label is None:
            self.model_label = type(self).NAME + "_" + str(uuid.uuid1())
        else:
            self.model_label = model_label

    def fit(self, x: Any, y: Any) -> None:
        """Do nothing: the predictions are already computed."""
        pass

    def predict(self, x: SparkDataFrame) -> SparkDataFrame:
        """The rows of ``x`` with their stored predictions.

        Rows are matched on the column names that ``x`` and the stored frame share
        (a left equality join): a row with no match gets a null prediction, and so does
        a row with a null in a shared column, since a null equals nothing (a stored row
        with a null there included); a row matched by several stored rows that differ
        appears once with each. No Spark job runs.

        Parameters
        ----------
        x : pyspark.sql.DataFrame
            The rows to predict.

        Returns
        -------
        pyspark.sql.DataFrame
            The columns of ``x`` in their order, then the prediction column.

        Raises
        ------
        ValueError
            If ``x`` is not a Spark DataFrame.
        """
        if not isinstance(x, SparkDataFrame):
            raise ValueError(self.NAME + " can only predict on a spark dataframe")
        feature_cols = list(self.features.columns)
        join_cols = list(set(feature_cols) & set(x.columns))
        df_with_predictions = x.join(
            self.features.dropDuplicates(subset=feature_cols), on=join_cols, how="left"
        )
        # Names are quoted so that blanks, dots and backquotes reach their columns.
        return df_with_predictions.select([quote_identifier(c) for c in [*x.columns, self.prediction_label]])
