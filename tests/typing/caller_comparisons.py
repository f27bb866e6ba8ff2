"""A caller of the comparisons, the metrics, the checksum and the utilities.

Never run: the tests type-check it against the package, as a user's script would be.
"""

import math
from typing import Any, Dict, List, Optional

from pyspark.sql import DataFrame, SparkSession

import spark
from spark.calculation_handlers import get_cdf, spark_histogram_handler, spark_ks_2samp
from spark.metrics import (
    spark_accuracy,
    spark_demographic_parity,
    spark_equal_opportunity,
    spark_metric_diff,
    spark_true_neg_rate,
    spark_true_pos_rate,
)
from spark.model import SparkPrecalculatedModel
from spark.utils import computeNumericHistogram, guess_cont_cat_col, hash_df, predictions_from_sklearn


def drift(expected: DataFrame, new: DataFrame) -> float:
    statistic, p_value = spark_ks_2samp(expected, new)
    if statistic is None:
        return math.nan
    expected_fractions, new_fractions = spark_histogram_handler(expected, new, breakpoints=[0.0, 0.5, 1.0])
    gap = sum(abs(e - n) for e, n in zip(expected_fractions, new_fractions, strict=True))
    return statistic * (1.0 - p_value) + gap


def fairness(data: DataFrame) -> Dict[str, float]:
    def accuracy(data: DataFrame, pred: str, label: str, **kwargs: Any) -> Dict[str, float]:
        return {"accuracy": spark_accuracy(pred=pred, label=label, data=data)}

    rates = {
        "accuracy": spark_accuracy("pred", "label", data),
        "tpr": spark_true_pos_rate("pred", "label", 1, data),
        "tnr": spark_true_neg_rate("pred", "label", "no", data),
        "parity": spark_demographic_parity("pred", True, data),
        "opportunity": spark_equal_opportunity("pred", "label", 1, data),
        "difference": spark_metric_diff(accuracy, "pred", "label", "group", data, "a", ["b", "c"], 1, 0),
    }
    return {name: round(value * 100, 1) for name, value in rates.items()}


def summary(session: SparkSession, data: DataFrame) -> List[str]:
    categorical, continuous = guess_cont_cat_col(data)
    edges, counts = computeNumericHistogram(data, continuous[0], 10)
    widths = [high - low for low, high in zip(edges, edges[1:], strict=False)]
    cdf: DataFrame = get_cdf(data.select(continuous[0]), "cdf")
    checksum: int = hash_df(data) & (2**64 - 1)
    model = SparkPrecalculatedModel(session.range(3).withColumnRenamed("id", "score"), "score")
    scored, label = predictions_from_sklearn(model, data)
    label_length: int = len(label)
    version: Optional[str] = spark.__version__
    columns = len(cdf.columns) + len(scored.columns)
    total = sum(widths) + sum(counts) + label_length + columns
    return [*categorical, f"{checksum:016x}", str(total), str(version)]
