"""Spark-backed datasets for morvik and the builders that make them from Spark DataFrames."""

# isort: skip_file
# The builder modules take the dataset classes from this package while it is
# still loading, so both dataset modules are imported before the builders.
from .simple_spark_dataset import SimpleSparkDataset
from .bias_spark_dataset import BiasSparkDataset
from .builders import SimpleSparkDatasetBuilder, BiasSparkDatasetBuilder

__all__ = ["SimpleSparkDataset", "BiasSparkDataset", "SimpleSparkDatasetBuilder", "BiasSparkDatasetBuilder"]
