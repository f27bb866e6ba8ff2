import math
from typing import List, Optional, Tuple

import numpy as np  # noqa: F401
import pandas as pd
from pyspark.sql import DataFrame as SparkDataFrame
from pyspark.sql.functions import col, lit, pandas_udf, when, xxhash64
from pyspark.sql.functions import count as spark_count
from pyspark.sql.functions import isnan as spark_isnan
from pyspark.sql.functions import max as spark_max
from pyspark.sql.functions import min as spark_min
from pyspark.sql.functions import sum as spark_sum
from pyspark.sql.types import (
    ByteType,
    DecimalType,
    DoubleType,
    FloatType,
    IntegerType,
    LongType,
    ShortType,
)

from morvik.calculation_handlers import proxy_calculation_for_type
from spark._aggregates import distinct_counts
from spark._names import column, quote_identifier
from spark.model import SparkPrecalculatedModel

_NUMERIC_TYPE_NAMES = [
    t.typeName() for t in (ByteType, ShortType, IntegerType, LongType, FloatType, DoubleType, DecimalType)
]
_FLOAT_TYPE_NAMES = [FloatType.typeName(), DoubleType.typeName()]
_CATEGORICAL_SHARE = 0.001
_MOST_ROWS_WITHOUT_CATEGORIES = 1000  # one value in more rows than this is below the share
_TWO_TO_64 = 1 << 64


def hash_df(df: SparkDataFrame) -> int:
    return hash_sums([df])[0]


def hash_sums(frames: List[SparkDataFrame]) -> List[int]:
    """``hash_df`` of each frame, all of them computed in one Spark job.

    Spark's sum of longs wraps modulo 2**64 with ANSI mode off and raises on
    overflow with it on. Summing the row hashes as exact decimals and wrapping in
    Python gives the wrapped value whatever the setting; a null sum means the
    frame has no rows, whose value is 0. Every row is tagged with the position of
    its frame, so that one aggregate over the united hashes sums each frame.
    """
    tagged = None
    for position, frame in enumerate(frames):
        hashes = frame.select(
            lit(position).alias("frame"), xxhash64(*[column(c) for c in frame.columns]).alias("hash")
        )
        tagged = hashes if tagged is None else tagged.union(hashes)
    exact = col("hash").cast(DecimalType(38, 0))
    totals = tagged.agg(*[spark_sum(when(col("frame") == i, exact)) for i in range(len(frames))]).first()
    values = []
    for total in totals:
        wrapped = 0 if total is None else int(total) % _TWO_TO_64
        values.append(wrapped - _TWO_TO_64 if wrapped >= 1 << 63 else wrapped)
    return values


def _is_finite(value) -> bool:
    return value is not None and not (isinstance(value, float) and not math.isfinite(value))


def _finite_values(df: SparkDataFrame, value_col: str):
    """The column, with NaN and infinities of a float column turned into nulls."""
    value = column(value_col)
    if df.schema[value_col].dataType.typeName() not in _FLOAT_TYPE_NAMES:
        return value
    finite = ~spark_isnan(value) & (value != float("inf")) & (value != float("-inf"))
    return when(finite, value)


def _bucket_counts(
    df: SparkDataFrame, value_col: str, min_val, max_val, bins: int, buckets: int
) -> List[int]:
    """Counts of the ``width_bucket`` numbers 1 to ``buckets`` of the column's finite values.

    Only the buckets that occur come back from Spark; the empty ones are filled
    in with 0 here, which saves joining a generated table of all bucket numbers
    (a join that costs a broadcast job of its own).
    """
    bucket_expr = f"width_bucket({quote_identifier(value_col)}, {min_val}, {max_val}, {bins}) as bucket"
    occurring = (
        df.select(_finite_values(df, value_col).alias(value_col))
        .selectExpr(bucket_expr)
        .where(col("bucket").between(1, buckets))
        .groupBy("bucket")
        .count()
        .collect()
    )
    counts = [0] * buckets
    for row in occurring:
        counts[row["bucket"] - 1] = row["count"]
    return counts


def computeNumericHistogram(df: SparkDataFrame, value_col: str, bins: int) -> Tuple[List[float], List[int]]:
    """
    This is a function to compute the count/frequency histogram of a given DataFrame column,
    as long as the column is numeric.

    Parameters
    ----------
    df: the dataframe with the data to compute
    value_col: column name on which to compute the histogram
    bins: number of histogram buckets to compute

    Output Tuple
    ----------
    edges: The bucket edges
    counts: The count for the corresponding buckets
    """
    # Both bounds and the number of values in one job, over the finite values only.
    values = _finite_values(df, value_col)
    min_val, max_val, n_values = df.select(spark_min(values), spark_max(values), spark_count(values)).first()
    step = (max_val - min_val) / bins
    if min_val == max_val:
        # width_bucket gives no bucket for equal bounds: every value is in the first one.
        counts = [n_values] + [0] * (bins - 1)
    else:
        counts = _bucket_counts(df, value_col, min_val, max_val, bins, bins + 1)
        if counts[-1] != 0:
            counts[-2] += counts[-1]
        counts = counts[:-1]
    edges = [min_val + (i * step) for i in range(bins + 1)]
    return edges, counts


def computeNumericHistogram2(
    df: SparkDataFrame, value_col: str, max_val: float, min_val: float, bins: int
) -> Tuple[List[float], List[int]]:
    """
    This is a function to compute the count/frequency histogram of a given DataFrame column,
    as long as the column is numeric.

    Parameters
    ----------
    df: the dataframe with the data to compute
    value_col: column name on which to compute the histogram
    min_val: minimum value in the histogram
    max_val: maximum value in the histogram
    bins: number of histogram buckets to compute

    Output Tuple
    ----------
    edges: The bucket edges
    counts: The count for the corresponding buckets
    """
    step = (max_val - min_val) / bins
    if not (_is_finite(min_val) and _is_finite(max_val)):
        raise ValueError(
            f"Histogram bounds must be finite numbers, got min_val={min_val!r} and max_val={max_val!r}"
        )
    counts = _bucket_counts(df, value_col, min_val, max_val, bins, bins)
    edges = [min_val + (i * step) for i in range(bins + 1)]
    return edges, counts


def guess_cont_cat_col(data: SparkDataFrame) -> Tuple[List[str], List[str]]:
    """
    Attempt to guess which columns of the dataframe hold categorical and which hold
    continuous data.

    Returns a pair of sorted lists of column names: the categorical columns first,
    the continuous columns second.
    """
    columns = data.columns
    categorical = []
    counted = []  # integral and decimal fields: judged by their share of distinct values
    for field in data.schema.fields:
        type_name = field.dataType.typeName()
        if type_name not in _NUMERIC_TYPE_NAMES:
            categorical.append(field.name)
        elif type_name not in _FLOAT_TYPE_NAMES:
            counted.append(field)

    if counted:
        # The row count, then every distinct count in one more job. A null counts
        # as one distinct value, as it does among the distinct rows of a
        # one-column selection.
        n_rows = data.count()
        # A column with rows has at least one value, so with 1000 rows or fewer none
        # can fall below the share, and a frame without rows (no share to judge)
        # keeps its columns continuous: the distinct counts are needed only beyond.
        if n_rows > _MOST_ROWS_WITHOUT_CATEGORIES:
            distinct = distinct_counts(data, counted, n_rows, count_missing=True)
            for field, n_distinct in zip(counted, distinct, strict=True):
                if n_distinct / n_rows < _CATEGORICAL_SHARE:
                    categorical.append(field.name)

    categorical_set = set(categorical)
    return sorted(categorical_set), sorted(set(columns) - categorical_set)


@proxy_calculation_for_type("predictions", SparkDataFrame)
def predictions_from_sklearn(
    model,
    df: SparkDataFrame,
    feature_cols: Optional[List[str]] = None,
    prediction_label: Optional[str] = None,
    target_label: Optional[str] = None,
    exclude_labels: Optional[List[str]] = None,
):
    if type(model) == SparkPrecalculatedModel:  # noqa: E721 - an exact type, not a subclass
        return model.predict(df), model.prediction_label

    if prediction_label is None:
        prediction_label = "predictions"
    if exclude_labels is None:
        exclude_labels = []
    if feature_cols is None:
        feature_cols = [
            f.name for f in df.schema.fields if f.name != target_label and f.name not in exclude_labels
        ]

    clf_model = df.sparkSession.sparkContext.broadcast(model)

    @pandas_udf("double")
    def predict_pandas_udf(*cols):
        frame = pd.concat(cols, axis=1)
        frame.columns = feature_cols
        return pd.Series(clf_model.value.predict(frame))

    df = df.withColumn(prediction_label, predict_pandas_udf(*[column(c) for c in feature_cols]))
    if target_label is not None:
        target_type = df.schema[target_label].dataType
        df = df.withColumn(prediction_label, column(prediction_label).cast(target_type))
    return df, prediction_label
