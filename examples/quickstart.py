"""A tour on a local Spark session.

Builds a simple and a bias dataset from scikit-learn's breast-cancer data,
adds a fitted model's predictions, profiles and histograms the data, runs the
statistics and the three checks, compares two segments for drift and computes
the fairness metrics, all inside Spark.
"""

import os
import sys

os.environ.setdefault("PYSPARK_PYTHON", sys.executable)

from pyspark.sql import SparkSession  # noqa: E402
from pyspark.sql import functions as F  # noqa: E402
from sklearn.datasets import load_breast_cancer  # noqa: E402
from sklearn.linear_model import LogisticRegression  # noqa: E402
from sklearn.pipeline import make_pipeline  # noqa: E402
from sklearn.preprocessing import StandardScaler  # noqa: E402

from morvik.biasparams import BiasParams  # noqa: E402
from morvik.datasets import DatasetSegment  # noqa: E402
from morvik.db.events import Events, subscribe  # noqa: E402
from spark import BiasSparkDatasetBuilder, SimpleSparkDatasetBuilder  # noqa: E402
from spark.calculation_handlers import spark_histogram_handler, spark_ks_2samp  # noqa: E402
from spark.metrics import (  # noqa: E402
    spark_accuracy,
    spark_demographic_parity,
    spark_equal_opportunity,
    spark_metric_diff,
    spark_true_pos_rate,
)
from spark.utils import predictions_from_sklearn  # noqa: E402

FEATURES = ["mean radius", "mean texture", "mean smoothness", "worst area", "worst concavity"]


def section(title: str) -> None:
    print(f"\n== {title} ==")


def main() -> None:
    spark = (
        SparkSession.builder.master("local[2]")
        .appName("morvik-spark-quickstart")
        .config("spark.ui.enabled", "false")
        .config("spark.ui.showConsoleProgress", "false")
        .config("spark.sql.shuffle.partitions", "4")
        .getOrCreate()
    )
    spark.sparkContext.setLogLevel("ERROR")
    subscribe(Events.DATASET_CREATED, lambda event, ds: print(f"[host] {event.name}: {ds.name}"))

    # The data: a few measurements, a row id, a protected group derived from the
    # data (large or small tumours) and the diagnosis as the target (1 = benign).
    cancer = load_breast_cancer(as_frame=True)
    pdf = cancer.frame[FEATURES + ["target"]].copy()
    pdf.insert(0, "row_id", range(len(pdf)))
    large = pdf["mean radius"] > pdf["mean radius"].median()
    pdf["size_group"] = large.map({True: "large", False: "small"})
    data = spark.createDataFrame(pdf)

    model = make_pipeline(StandardScaler(), LogisticRegression(max_iter=1000))
    model.fit(pdf[FEATURES], pdf["target"])
    scored, prediction = predictions_from_sklearn(model, data, feature_cols=FEATURES, target_label="target")

    section("datasets")
    # The column roles and the split, the same for both datasets.
    roles = dict(
        label="target",
        prediction=prediction,
        cat_col=["target", "size_group"],
        id_col=["row_id"],
        train_valid_test_splits=(0.6, 0.2, 0.2),
    )
    simple = SimpleSparkDatasetBuilder.dataset(scored, name="breast cancer", **roles)
    print(
        f"{simple.name}: {simple.number_of_samples} rows "
        f"({simple.number_of_training_samples} training, {simple.number_of_validation_samples} validation, "
        f"{simple.number_of_testing_samples} testing); checksum {simple.overall_checksum}"
    )
    print(f"features: {list(simple.feature_names)}; target: {simple.target_name}")

    bias = BiasSparkDatasetBuilder.dataset(
        scored,
        bias_params=BiasParams(
            protected="size_group",
            privileged="small",
            unprivileged="large",
            positive_outcome_label=1,
            negative_outcome_label=0,
        ),
        name="breast cancer by size",
        **roles,
    )
    print(f"{bias.name}: protected column {bias.protected_name!r}")

    section("statistics of 'mean radius'")
    name = "mean radius"
    print(
        f"min {simple.feature_min(name):.2f}, max {simple.feature_max(name):.2f}, "
        f"mean {simple.mean(name):.2f}, median {simple.median(name):.2f}; "
        f"training mean {simple.mean(name, DatasetSegment.TRAINING):.2f}"
    )
    print(f"categories of size_group: {simple.get_feature_categories('size_group')}")

    section("profile")
    profile = simple.generate_data_profile()
    for p in profile.feature_profiles:
        print(
            f"{p.feature:<16} {p.type.name:<11} min {p.minimum!s:>8.8} max {p.maximum!s:>8.8} "
            f"distinct {p.distinct_values:>4} missing {p.missing_values_percentage:.1%}"
        )

    section("histograms")
    labels, counts = simple.histogram("worst area", bins=6)
    for low, high, n in zip(labels, labels[1:], counts, strict=False):
        print(f"worst area [{low:>8}, {high:>8}) {'#' * (n // 5)} {n}")
    print("size_group:", dict(zip(*simple.histogram("size_group"), strict=True)))

    section("checks")
    late = simple.check_column_ordering_violations("mean radius", "mean texture", ids=("row_id",))
    print(f"rows whose mean texture exceeds the mean radius: {sum(1 for _ in late)}")
    duplicates = sum(1 for _ in simple.check_duplicate_row_violations(ids=("row_id",)))
    missing = sum(1 for _ in simple.check_missing_ids("row_id"))
    print(f"duplicate rows: {duplicates}; rows without an id: {missing}")

    section("drift between training and testing")
    training = simple.get_segment_data(name="worst area", dataset_segment=DatasetSegment.TRAINING)
    testing = simple.get_segment_data(name="worst area", dataset_segment=DatasetSegment.TESTING)
    expected, new = spark_histogram_handler(training, testing, number_of_bins=8)
    print("expected fractions:", [round(float(x), 3) for x in expected])
    print("new fractions:     ", [round(float(x), 3) for x in new])
    statistic, p_value = spark_ks_2samp(training, testing)
    print(f"two-sample Kolmogorov-Smirnov: statistic {statistic:.4f}, p-value {p_value:.4f}")

    section("performance and fairness on the validation segment")
    frame, pred, label, protected = bias.get_metric_calculation_params()
    print(f"accuracy {spark_accuracy(pred=pred, label=label, data=frame):.3f}")
    tpr = spark_true_pos_rate(pred=pred, label=label, positive_outcome_label=1, data=frame)
    print(f"true positive rate {tpr:.3f}")
    print("demographic parity:", spark_demographic_parity(pred=pred, positive_outcome_label=1, data=frame))
    print(
        "equal opportunity:",
        spark_equal_opportunity(pred=pred, label=label, positive_outcome_label=1, data=frame),
    )
    groups = frame.groupBy(protected[0]).agg(F.count(F.lit(1)).alias("rows")).collect()
    print("rows per group:", {r[0]: r[1] for r in groups})

    # The host hands the metric difference a metric that reports under its own name.
    def accuracy(data, pred, label, **_):
        return {"accuracy": spark_accuracy(pred=pred, label=label, data=data)}

    diff = spark_metric_diff(
        metric=accuracy,
        pred=pred,
        label=label,
        protected=protected[0],
        data=frame,
        privileged="small",
        unprivileged="large",
        positive_outcome_label=1,
        negative_outcome_label=0,
    )
    print(f"accuracy difference between the groups: {diff:.3f}")

    spark.stop()


if __name__ == "__main__":
    main()
