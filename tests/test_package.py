import json
import subprocess
import sys

import pytest

PROBE = """
import json, sys
import {first}
import spark
from morvik import histogram_handlers
from morvik.calculation_handlers import registration_log, registrations
print(json.dumps({{
    "log": [[kind, name] for kind, name, _ in registration_log()],
    "registrations": [name for name, _ in registrations()],
    "types": sorted({{t.__module__ + "." + t.__name__ for _, t in registrations()}}),
    "handlers": [(t.__name__, h.__module__, h.__name__) for t, h in histogram_handlers()],
    "modules": [m for m in sys.modules if m == "spark" or m.startswith("spark.")],
}}))
"""

EXPECTED_REGISTRATIONS = [
    "predictions",
    "ks_2samp",
    "accuracy",
    "true_pos_rate",
    "true_neg_rate",
    "demographic_parity",
    "equal_odds_tpr",
    "equal_odds_tnr",
    "equal_opportunity",
    "individual_fairness",
    "metric_diff",
]


def start_up(first: str) -> dict:
    out = subprocess.run(
        [sys.executable, "-c", PROBE.format(first=first)], capture_output=True, text=True, check=True
    )
    return json.loads(out.stdout.strip().splitlines()[-1])


@pytest.fixture(scope="module")
def from_top():
    return start_up("spark")


def test_start_up_registers_everything_once_in_order(from_top):
    assert from_top["registrations"] == EXPECTED_REGISTRATIONS
    assert from_top["types"] == ["pyspark.sql.dataframe.DataFrame"]
    assert from_top["handlers"] == [["DataFrame", "spark.calculation_handlers", "spark_histogram_handler"]]
    # the histogram handler comes after all calculations
    assert from_top["log"] == [["calculation", n] for n in EXPECTED_REGISTRATIONS] + [
        ["histogram_handler", "spark_histogram_handler"]
    ]


@pytest.mark.parametrize("first", ["spark.datasets.builders", "spark.metrics", "spark.datasets"])
def test_any_first_import_gives_the_same_start_up(from_top, first):
    assert start_up(first) == from_top


def test_star_imports_bind_the_exports():
    namespaces = {}
    for package in ["spark", "spark.datasets", "spark.datasets.builders"]:
        namespace: dict = {}
        exec(f"from {package} import *", namespace)
        namespaces[package] = sorted(k for k in namespace if k != "__builtins__")
    assert namespaces == {
        "spark": sorted(
            [
                "SimpleSparkDataset",
                "BiasSparkDataset",
                "SimpleSparkDatasetBuilder",
                "BiasSparkDatasetBuilder",
                "SparkPrecalculatedModel",
            ]
        ),
        "spark.datasets": sorted(
            ["SimpleSparkDataset", "BiasSparkDataset", "SimpleSparkDatasetBuilder", "BiasSparkDatasetBuilder"]
        ),
        "spark.datasets.builders": ["BiasSparkDatasetBuilder", "SimpleSparkDatasetBuilder"],
    }


def test_attributes_and_shared_class_objects():
    import spark
    import spark.datasets
    import spark.datasets.builders

    for name in [
        "spark_ks_2samp",
        "spark_histogram_handler",
        "predictions_from_sklearn",
        "register_histogram_handler",
        "SparkDataFrame",
        "spark_accuracy",
        "spark_demographic_parity",
        "spark_equal_odds_tnr",
        "spark_equal_odds_tpr",
        "spark_equal_opportunity",
        "spark_metric_diff",
        "spark_true_neg_rate",
        "spark_true_pos_rate",
    ]:
        assert hasattr(spark, name), name
    assert not hasattr(spark, "spark_individual_fairness")
    assert spark.__doc__
    for name in ["SimpleSparkDatasetBuilder", "BiasSparkDatasetBuilder"]:
        assert getattr(spark, name) is getattr(spark.datasets, name) is getattr(spark.datasets.builders, name)
    for name in ["SimpleSparkDataset", "BiasSparkDataset"]:
        assert getattr(spark, name) is getattr(spark.datasets, name)


def test_version_is_the_installed_distributions():
    from importlib.metadata import version

    import spark

    assert spark.__version__ == version("morvik-spark")
    assert "__version__" not in spark.__all__
