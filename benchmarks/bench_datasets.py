"""Benchmark of the Spark datasets and their comparisons: construction, profile, histograms,
statistics, checks, drift between the training and testing segments, and metrics.

    .venv/bin/python benchmarks/bench_datasets.py --rows 10000000 --columns 6
    .venv/bin/python benchmarks/bench_datasets.py --rows 10000000 --columns 50 --only profile

The floor is one plain scan of the same generated rows; the profile is also set
beside Spark's own ``DataFrame.summary()`` over the same columns.

- construct: the dataset's construction (the segments' checksums), its first row count,
  and the two together, over the segments of a seeded random split.
- histogram: the numeric histogram of a continuous double (c0), of an integer-coded long
  (c1) and of an id-like long with a distinct value in every row (c3), and the value
  counts of a text (c2).
- drift: the histogram comparison and the KS test of the training segment's c0 against the
  testing segment's, on the dataset's own segment frames (``feature_training`` and
  ``feature_testing``, as a caller takes them).
"""

from __future__ import annotations

from common import (
    Measure,
    local_session,
    measure,
    mixed_frame,
    mixed_frame_parser,
    one_scan_floor,
    report,
    uniform,
)
from pyspark.sql import functions as F

from spark.calculation_handlers import spark_histogram_handler, spark_ks_2samp
from spark.datasets.builders.simple_dataset_builder import SimpleSparkDatasetBuilder
from spark.datasets.simple_spark_dataset import SimpleSparkDataset
from spark.metrics import spark_accuracy, spark_demographic_parity, spark_true_pos_rate

GROUPS = ("construct", "builder", "profile", "histogram", "statistics", "checks", "drift", "metrics")


def main() -> None:
    parser = mixed_frame_parser(__doc__)
    parser.add_argument("--only", nargs="*", choices=GROUPS, default=list(GROUPS))
    args = parser.parse_args()

    spark = local_session(args.master, adaptive=args.adaptive == "on")
    print(f"adaptive execution: {args.adaptive} (with it on, each shuffle stage counts as a job of its own)")
    # The target is a 0/1 label; "later" is "earlier" plus a small step, except in
    # a few rows, so the ordering check has something, but not much, to report.
    df = mixed_frame(spark, args.rows, args.columns, args.partitions).select(
        "*",
        (F.col("id") % 2).alias("target"),
    )
    df = df.withColumn("earlier", F.col("id") * 2).withColumn(
        "later", F.when(F.col("id") % 1_000_003 == 0, F.col("id")).otherwise(F.col("id") * 2 + 1)
    )
    features = [c for c in df.columns if c != "target"]
    train, valid, test = df.randomSplit([0.6, 0.2, 0.2], seed=7)

    one_scan_floor(spark, df)  # warm-up
    floor = one_scan_floor(spark, df)
    measures = []

    def build() -> SimpleSparkDataset:
        return SimpleSparkDataset(
            training_data=train,
            validation_data=valid,
            testing_data=test,
            feature_names=features,
            categorical_features=["c2"],
            continuous_features=[c for c in features if c not in ("c2", "id", "c4")],
            id_features=["id"],
            date_features=["c4"] if args.columns > 4 else None,
            target_name="target",
        )

    if {"construct", "profile", "histogram", "statistics", "checks", "drift"} & set(args.only):
        # The dataset operations read the dataset's persisted union of its segments.
        m = measure(spark, "dataset construction (checksums)", build)
        ds = m.result
        first_count = measure(spark, "first row count (persists the union)", lambda: ds.number_of_samples)
        if "construct" in args.only:
            measures += [m, first_count]
            measures.append(
                Measure(
                    "construction + first count", m.seconds + first_count.seconds, m.jobs + first_count.jobs
                )
            )

    if "builder" in args.only:
        # From the call to the constructed dataset: the column-kind guess, the split,
        # the empty-data check and the checksums.
        measures.append(
            measure(
                spark,
                "SimpleSparkDatasetBuilder.dataset(df), kinds guessed",
                lambda: SimpleSparkDatasetBuilder.dataset(df, label="target", register_creation=False),
            )
        )
        measures.append(
            measure(
                spark,
                "SimpleSparkDatasetBuilder.dataset(df, cat_col=...)",
                lambda: SimpleSparkDatasetBuilder.dataset(
                    df, label="target", cat_col=["target", "c2"], register_creation=False
                ),
            )
        )

    if "profile" in args.only:
        names = [c for c in features if c != "id"]
        measures.append(measure(spark, "generate_data_profile", ds.generate_data_profile))
        measures.append(
            measure(
                spark,
                "Spark DataFrame.summary() of the same columns",
                lambda: ds._all_data.select(names).summary().collect(),
            )
        )
    if "histogram" in args.only:
        measures.append(measure(spark, "histogram(c0) numeric", lambda: ds.histogram("c0", 15)))
        measures.append(
            measure(spark, "histogram(c1) numeric, integer-coded", lambda: ds.histogram("c1", 15))
        )
        if args.columns > 3:
            measures.append(
                measure(spark, "histogram(c3) numeric, whole, all distinct", lambda: ds.histogram("c3", 15))
            )
        measures.append(measure(spark, "histogram(c2) value counts", lambda: ds.histogram("c2")))
    if "statistics" in args.only:
        measures.append(measure(spark, "mean(c0)", lambda: ds.mean("c0")))
        measures.append(measure(spark, "median(c0)", lambda: ds.median("c0")))
        measures.append(measure(spark, "get_feature_categories(c2)", lambda: ds.get_feature_categories("c2")))
    if "checks" in args.only:
        measures.append(
            measure(
                spark,
                "check_column_ordering_violations",
                lambda: sum(1 for _ in ds.check_column_ordering_violations("later", "earlier", ids=("id",))),
            )
        )
        measures.append(
            measure(
                spark,
                "check_duplicate_row_violations(id, c1)",
                lambda: sum(1 for _ in ds.check_duplicate_row_violations(("id", "c1"), ids=("id",))),
            )
        )
        measures.append(
            measure(spark, "check_missing_ids(id)", lambda: sum(1 for _ in ds.check_missing_ids("id")))
        )
    if "drift" in args.only:
        # The training segment's values against the testing segment's, as the dataset hands
        # them out.
        expected, new = ds.feature_training("c0"), ds.feature_testing("c0")
        measures.append(
            measure(
                spark,
                "histogram comparison(c0), 10 bins",
                lambda: spark_histogram_handler(expected, new, number_of_bins=10),
            )
        )
        measures.append(
            measure(
                spark,
                "histogram comparison(c0), 10 quantiles",
                lambda: spark_histogram_handler(expected, new, number_of_bins=10, bucket_type="quantiles"),
            )
        )
        measures.append(
            measure(
                spark,
                "histogram comparison(c2), categorical",
                lambda: spark_histogram_handler(
                    ds.feature_training("c2"), ds.feature_testing("c2"), is_categorical=True
                ),
            )
        )
        measures.append(measure(spark, "spark_ks_2samp(c0)", lambda: spark_ks_2samp(expected, new)))
    if "metrics" in args.only:
        # A prediction of the target that is right about 80% of the time.
        scored = df.withColumn(
            "pred", F.when(uniform(99) < 0.8, F.col("target")).otherwise(1 - F.col("target"))
        )
        measures.append(
            measure(spark, "accuracy", lambda: spark_accuracy(pred="pred", label="target", data=scored))
        )
        measures.append(
            measure(
                spark,
                "true positive rate",
                lambda: spark_true_pos_rate(
                    pred="pred", label="target", positive_outcome_label=1, data=scored
                ),
            )
        )
        measures.append(
            measure(
                spark,
                "demographic parity",
                lambda: spark_demographic_parity(pred="pred", positive_outcome_label=1, data=scored),
            )
        )
    report(args.rows, measures, floor)


if __name__ == "__main__":
    main()
