"""Every observable result of a few datasets, dumped to JSON, to compare two checkouts of the package.

    ../.venv/bin/python equivalence.py --out results.json
    diff <(python -m json.tool a.json) <(python -m json.tool b.json)

Builds, with ANSI mode on and then off, a simple dataset through the builder's seeded random
split, a bias dataset, and a dataset without a validation segment, over 200,000 generated rows in
13 partitions with duplicate rows, nulls, NaN and -0.0; then records their counts, checksums, the
statistics of several columns per segment with and without a mask, every segment's rows in order
with their partition, the histograms, the profile, the checks, the histogram comparisons and KS
tests between segments, filters, feature comparisons and metrics. The random split of a frame
with a map column is recorded too (a dataset cannot hash a map column). Rows are recorded as a
digest of their texts in order, with their count and first rows.
"""

# ruff: noqa: B023  (each lambda runs at once, inside its loop turn)

from __future__ import annotations

import argparse
import datetime
import decimal
import hashlib
import json
from typing import Any, Callable, Dict

from common import local_session
from pyspark.sql import DataFrame
from pyspark.sql import functions as F

from morvik.biasparams import BiasParams
from morvik.datasets import DatasetSegment
from spark.calculation_handlers import spark_histogram_handler, spark_ks_2samp
from spark.datasets.builders.bias_dataset_builder import BiasSparkDatasetBuilder
from spark.datasets.builders.simple_dataset_builder import SimpleSparkDatasetBuilder
from spark.datasets.simple_spark_dataset import SimpleSparkDataset
from spark.metrics import spark_accuracy, spark_demographic_parity, spark_true_pos_rate

SEGMENTS = {
    "all": DatasetSegment.ALL,
    "training": DatasetSegment.TRAINING,
    "validation": DatasetSegment.VALIDATION,
    "testing": DatasetSegment.TESTING,
}
MASKS = ("", "n > 5")


def text(value: Any) -> Any:
    """A value as exact JSON: floats by their repr (NaN and -0.0 included), the rest by type."""
    if isinstance(value, bool) or value is None or isinstance(value, (int, str)):
        return value
    if isinstance(value, float):
        # A numpy float and a Python float of the same value read alike.
        return "float:" + repr(float(value))
    if isinstance(value, (decimal.Decimal, datetime.date, datetime.datetime)):
        return type(value).__name__ + ":" + str(value)
    if isinstance(value, dict):
        return {str(k): text(v) for k, v in sorted(value.items(), key=lambda kv: repr(kv[0]))}
    if isinstance(value, (list, tuple)):
        return [text(v) for v in value]
    if hasattr(value, "asDict"):
        return text(list(value))
    return type(value).__name__ + ":" + repr(value)


def rows_digest(frame: DataFrame) -> Dict[str, Any]:
    """The rows in order with their partition: count, digest and the first rows."""
    rows = frame.select("*", F.spark_partition_id().alias("_partition")).collect()
    texts = [json.dumps(text(list(row))) for row in rows]
    return {
        "rows": len(rows),
        "sha256": hashlib.sha256("\n".join(texts).encode()).hexdigest(),
        "first": texts[:3],
    }


def values_digest(values: Any) -> Dict[str, Any]:
    """A long list of values: its length, digest and first values."""
    texts = [json.dumps(text(value)) for value in values]
    return {
        "values": len(texts),
        "sha256": hashlib.sha256("\n".join(texts).encode()).hexdigest(),
        "first": texts[:3],
    }


def outcome(fn: Callable[[], Any]) -> Any:
    """The result, or the error's type and message."""
    try:
        return text(fn())
    except Exception as error:  # noqa: BLE001
        return "error:" + type(error).__name__ + ":" + str(error).splitlines()[0]


def source(spark, with_map: bool = False) -> DataFrame:
    """200,000 rows in 13 partitions; every seventh row repeats the one before it."""
    base = F.when(F.col("id") % 7 == 0, F.col("id") - 1).otherwise(F.col("id"))

    def u(seed: int):
        return (F.abs(F.xxhash64(base, F.lit(seed))) % 1_000_003) / F.lit(1_000_003.0)

    columns = [
        base.alias("rid"),
        F.when(u(1) < 0.02, F.lit(None))
        .when(u(1) < 0.04, F.lit(float("nan")))
        .when(u(1) < 0.05, F.lit(-0.0))
        .otherwise(u(2) * 100)
        .alias("x"),
        (u(3) * 12).cast("long").alias("n"),
        F.when(u(4) < 0.05, F.lit(None))
        .otherwise(F.concat(F.lit("cat_"), (u(5) * 9).cast("int")))
        .alias("c"),
        F.date_add(F.lit("2020-01-01").cast("date"), (u(6) * 500).cast("int")).alias("d"),
        (u(7) * 1000).cast("decimal(12,3)").alias("dec"),
        F.when(u(8) < 0.4, "a").otherwise("b").alias("p"),
        (base * 2).alias("earlier"),
        F.when(base % 997 == 0, base).otherwise(base * 2 + 1).alias("later"),
        F.when(u(9) < 0.01, F.lit(None)).otherwise(base % 1000).alias("key"),
        (u(10) < 0.5).cast("int").alias("pred"),
        (u(11) < 0.45).cast("int").alias("target"),
    ]
    if with_map:
        columns.insert(3, F.create_map(F.lit("k"), (u(12) * 3).cast("int")).alias("m"))
    return spark.range(0, 200_000, 1, 13).select(*columns)


def dataset_results(ds, other) -> Dict[str, Any]:
    out: Dict[str, Any] = {}
    out["counts"] = outcome(
        lambda: [
            ds.number_of_samples,
            ds.number_of_training_samples,
            ds.number_of_validation_samples,
            ds.number_of_testing_samples,
        ]
    )
    out["checksum"] = outcome(lambda: [ds.checksum, ds.overall_checksum])
    out["names"] = outcome(lambda: [ds.feature_names, ds.all_feature_names, ds.id_feature_names])
    frames = {
        "features": lambda: ds.features,
        "all_features": lambda: ds.all_features,
        "target": lambda: ds.target,
        "prediction": lambda: ds.prediction,
        "features_training": lambda: ds.features_training,
        "id_features_training": lambda: ds.id_features_training,
        "date_features_training": lambda: ds.date_features_training,
        "target_training": lambda: ds.target_training,
        "prediction_training": lambda: ds.prediction_training,
        "features_validation": lambda: ds.features_validation,
        "target_validation": lambda: ds.target_validation,
        "features_testing": lambda: ds.features_testing,
        "target_testing": lambda: ds.target_testing,
        "prediction_testing": lambda: ds.prediction_testing,
        "feature(x)": lambda: ds.feature("x"),
        "feature_training(x, mask)": lambda: ds.feature_training("x", "n > 5"),
        "feature_validation(c)": lambda: ds.feature_validation("c"),
        "feature_testing(dec)": lambda: ds.feature_testing("dec"),
    }
    if hasattr(ds, "protected_training"):
        frames["protected_training"] = lambda: ds.protected_training
        frames["protected"] = lambda: ds.protected
    out["frames"] = {name: outcome(lambda f=f: rows_digest(f())) for name, f in frames.items()}
    out["to_dataframe"] = outcome(
        lambda: hashlib.sha256(repr(ds.to_dataframe().to_dict(orient="split")).encode()).hexdigest()
    )
    stats: Dict[str, Any] = {}
    for seg_name, seg in SEGMENTS.items():
        for mask in MASKS:
            key = f"{seg_name}|{mask}"
            entry = {}
            for name in ("x", "n", "dec", "target"):
                entry[name] = {
                    "min": outcome(lambda: ds.feature_min(name, seg, mask)),
                    "max": outcome(lambda: ds.feature_max(name, seg, mask)),
                    "mean": outcome(lambda: ds.mean(name, seg, mask)),
                    "median": outcome(lambda: ds.median(name, seg, mask)),
                    "quantiles": outcome(lambda: ds.quantiles(name, [0.1, 0.5, 0.9], seg, mask)),
                    "identical": outcome(lambda: ds.all_identical(name, seg, mask)),
                    "combined_std": outcome(lambda: ds.feature_combined_std(other, name, seg, mask)),
                }
            entry["categories(c)"] = outcome(lambda: ds.get_feature_categories("c", seg, mask))
            entry["categories(x)"] = outcome(lambda: values_digest(ds.get_feature_categories("x", seg, mask)))
            if hasattr(ds, "protected_name"):
                entry["identical(p)"] = outcome(lambda: ds.all_identical("p", seg, mask))
            entry["segment_data(c)"] = outcome(lambda: rows_digest(ds.get_segment_data("c", seg, mask)))
            entry["filter_count"] = outcome(lambda: ds.filter_count(mask, seg))
            stats[key] = entry
    out["statistics"] = stats
    out["histograms"] = {
        name: outcome(lambda: ds.histogram(name, bins))
        for name, bins in (("x", 10), ("n", 15), ("dec", 7), ("c", 15), ("d", 5), ("rid", 4), ("target", 2))
    }
    out["profile"] = outcome(lambda: [repr(p) for p in ds.generate_data_profile().feature_profiles])
    out["checks"] = {
        "ordering": outcome(
            lambda: values_digest(
                [list(r) for _, r in ds.check_column_ordering_violations("later", "earlier", ("rid",))]
            )
        ),
        "duplicates": outcome(
            lambda: values_digest([list(r) for _, r in ds.check_duplicate_row_violations(None, ("rid",))])
        ),
        "duplicates(n, c)": outcome(
            lambda: values_digest(
                [list(r) for _, r in ds.check_duplicate_row_violations(("n", "c", "dec"), ("rid",))]
            )
        ),
        "missing": outcome(lambda: values_digest([list(r) for _, r in ds.check_missing_ids("key", ["rid"])])),
    }
    drift: Dict[str, Any] = {}
    pairs = {
        "training-testing": (lambda n: ds.feature_training(n), lambda n: ds.feature_testing(n)),
        "training-validation": (lambda n: ds.feature_training(n), lambda n: ds.feature_validation(n)),
        "masked training-testing": (
            lambda n: ds.feature_training(n, "n > 5"),
            lambda n: ds.feature_testing(n, "n > 5"),
        ),
    }
    for pair, (first, second) in pairs.items():
        drift[pair] = {
            "ks(x)": outcome(lambda: spark_ks_2samp(first("x"), second("x"))),
            "ks(n)": outcome(lambda: spark_ks_2samp(first("n"), second("n"))),
            "ks(d)": outcome(lambda: spark_ks_2samp(first("d"), second("d"))),
            "ks(dec)": outcome(lambda: spark_ks_2samp(first("dec"), second("dec"))),
            "hist(x) bins": outcome(lambda: spark_histogram_handler(first("x"), second("x"), 10)),
            "hist(x) rows": outcome(lambda: spark_histogram_handler(first("x"), second("x"))),
            "hist(x) quantiles": outcome(
                lambda: spark_histogram_handler(first("x"), second("x"), 10, bucket_type="quantiles")
            ),
            "hist(n) breakpoints": outcome(
                lambda: spark_histogram_handler(first("n"), second("n"), breakpoints=[0, 2.5, 5, 11])
            ),
            "hist(c) categorical": outcome(
                lambda: spark_histogram_handler(first("c"), second("c"), is_categorical=True)
            ),
        }
    out["drift"] = drift
    out["compare_feature"] = {
        name: outcome(lambda: ds.compare_feature(other, name)) for name in ("x", "c", "target", "p")
    }
    filters = {}
    for seg_name, seg in SEGMENTS.items():
        for condition in ("n > 5", "c = 'cat_3'"):

            def derived(condition=condition, seg=seg):
                sub = ds.filter(condition, seg)
                return {
                    "counts": [
                        sub.number_of_samples,
                        sub.number_of_training_samples,
                        sub.number_of_validation_samples,
                        sub.number_of_testing_samples,
                    ],
                    "checksum": [sub.checksum, sub.overall_checksum],
                    "mean(x)": sub.mean("x", DatasetSegment.TRAINING),
                    "median(dec)": sub.median("dec"),
                    "rows": rows_digest(sub.all_features),
                    "training rows": rows_digest(sub.features_training),
                    "histogram(n)": sub.histogram("n", 5),
                }

            filters[f"{seg_name}|{condition}"] = outcome(derived)
    out["filters"] = filters
    metrics = {}
    for condition in ("", "n > 5"):
        data, prediction, target, protected = ds.get_metric_calculation_params(condition)
        metrics[condition] = {
            "rows": outcome(lambda: rows_digest(data)),
            "accuracy": outcome(lambda: spark_accuracy(pred=prediction, label=target, data=data)),
            "tpr": outcome(
                lambda: spark_true_pos_rate(
                    pred=prediction, label=target, positive_outcome_label=1, data=data
                )
            ),
            "parity": outcome(
                lambda: spark_demographic_parity(pred=prediction, positive_outcome_label=1, data=data)
            ),
            "protected": text(protected),
        }
    out["metrics"] = metrics
    return out


def split_results(spark) -> Dict[str, Any]:
    """The builder's random split of frames with a map column, weights normalised or not."""
    out = {}
    for weights in ((0.6, 0.2, 0.2), (3, 1, 1), (0.5, 0.0, 0.25), (1.0, 1.0, 1.0)):
        for with_map in (False, True):
            builder = SimpleSparkDatasetBuilder.from_spark_dataframe(
                spark_df=source(spark, with_map),
                splits=weights,
                target_feature="target",
                cat_features=["c", "p"] + (["m"] if with_map else []),
                cont_features=["x", "n", "dec", "earlier", "later", "key", "pred"],
                id_features=["rid"],
                date_features=["d"],
                random_seed=11,
            )
            builder._split_feature_data()
            out[f"{weights}|map={with_map}"] = [
                outcome(lambda f=f: rows_digest(f))
                for f in (builder.training_data, builder.validation_data, builder.test_data)
            ]
    return out


def run(spark) -> Dict[str, Any]:
    df = source(spark)
    continuous = ["x", "n", "dec", "earlier", "later", "key"]
    simple = SimpleSparkDatasetBuilder.dataset(
        df.drop("p"),
        label="target",
        prediction="pred",
        cat_col=["c"],
        cont_col=continuous,
        id_col=["rid"],
        date_col=["d"],
        train_valid_test_splits=(0.6, 0.2, 0.2),
        random_seed=5,
        name="simple",
        register_creation=False,
    )
    bias = BiasSparkDatasetBuilder.dataset(
        df,
        label="target",
        prediction="pred",
        cat_col=["c", "p"],
        cont_col=continuous,
        id_col=["rid"],
        date_col=["d"],
        train_valid_test_splits=(0.5, 0.3, 0.2),
        bias_params=BiasParams(protected="p", privileged="a", unprivileged="b"),
        random_seed=3,
        name="bias",
        register_creation=False,
    )
    training, _, testing = df.drop("p").randomSplit([0.7, 0.2, 0.1], 9)
    without_validation = SimpleSparkDataset(
        training_data=training,
        testing_data=testing,
        feature_names=[c for c in df.columns if c not in ("p", "target")],
        categorical_features=["c"],
        continuous_features=continuous + ["pred"],
        id_features=["rid"],
        date_features=["d"],
        target_name="target",
        name="without validation",
    )
    return {
        "split": split_results(spark),
        "simple": dataset_results(simple, without_validation),
        "bias": dataset_results(bias, simple),
        "without validation": dataset_results(without_validation, simple),
    }


def main() -> None:
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--out", required=True)
    parser.add_argument("--ansi", choices=["on", "off", "both"], default="both")
    args = parser.parse_args()
    spark = local_session("local[4]", shuffle_partitions=4, adaptive=False)
    results = {}
    for ansi in ("on", "off") if args.ansi == "both" else (args.ansi,):
        spark.conf.set("spark.sql.ansi.enabled", "true" if ansi == "on" else "false")
        results[f"ansi {ansi}"] = run(spark)
        spark.catalog.clearCache()
    with open(args.out, "w") as handle:
        json.dump(results, handle, indent=1, sort_keys=True)
    print("written", args.out)


if __name__ == "__main__":
    main()
