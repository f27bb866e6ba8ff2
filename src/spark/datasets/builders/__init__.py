"""Builders of Spark datasets: step by step, or in one call with the host's configuration."""

# isort: skip_file
from .simple_dataset_builder import SimpleSparkDatasetBuilder
from .bias_dataset_builder import BiasSparkDatasetBuilder

__all__ = ["SimpleSparkDatasetBuilder", "BiasSparkDatasetBuilder"]
