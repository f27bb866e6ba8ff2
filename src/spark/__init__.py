# isort: skip_file
"""Spark-backed datasets, statistics, drift comparisons and metrics for ``morvik``.

Importing the package registers its calculations for Spark DataFrames with
``morvik`` ("predictions", "ks_2samp", the metrics) and its histogram handler.
It exports the datasets (``SimpleSparkDataset``, ``BiasSparkDataset``), their
builders (``SimpleSparkDatasetBuilder``, ``BiasSparkDatasetBuilder``) and
``SparkPrecalculatedModel``; the comparisons live in ``spark.calculation_handlers``,
the metrics in ``spark.metrics`` and the DataFrame utilities in ``spark.utils``.
"""

from importlib import metadata as _metadata

from morvik import register_histogram_handler
from pyspark.sql.dataframe import DataFrame as SparkDataFrame

from spark.calculation_handlers import spark_histogram_handler, spark_ks_2samp
from spark.datasets import (
    BiasSparkDataset,
    BiasSparkDatasetBuilder,
    SimpleSparkDataset,
    SimpleSparkDatasetBuilder,
)
from spark.metrics import (
    spark_accuracy,
    spark_demographic_parity,
    spark_equal_odds_tnr,
    spark_equal_odds_tpr,
    spark_equal_opportunity,
    spark_metric_diff,
    spark_true_neg_rate,
    spark_true_pos_rate,
)
from spark.model import SparkPrecalculatedModel
from spark.utils import predictions_from_sklearn

register_histogram_handler(SparkDataFrame, spark_histogram_handler)

__all__ = [
    "SimpleSparkDataset",
    "BiasSparkDataset",
    "SimpleSparkDatasetBuilder",
    "BiasSparkDatasetBuilder",
    "SparkPrecalculatedModel",
]

try:
    __version__ = _metadata.version("morvik-spark")
except _metadata.PackageNotFoundError:  # the sources imported without being installed
    __version__ = "0+unknown"
del _metadata
