"""A short tour on a local Spark session: checksums, column kinds, histograms and predictions."""

import os
import sys

os.environ.setdefault("PYSPARK_PYTHON", sys.executable)

from pyspark.sql import SparkSession  # noqa: E402
from sklearn.datasets import load_iris  # noqa: E402
from sklearn.linear_model import LogisticRegression  # noqa: E402

from spark.utils import (  # noqa: E402
    computeNumericHistogram,
    guess_cont_cat_col,
    hash_df,
    predictions_from_sklearn,
)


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

    iris = load_iris(as_frame=True)
    pdf = iris.frame.rename(columns=lambda c: c.replace(" (cm)", "").replace(" ", "_"))
    df = spark.createDataFrame(pdf)
    features = [c for c in df.columns if c != "target"]

    print(f"rows: {df.count()}, checksum: {hash_df(df) & (2**64 - 1):016x}")
    categorical, continuous = guess_cont_cat_col(df)
    print(f"categorical columns: {categorical}\ncontinuous columns: {continuous}")

    edges, counts = computeNumericHistogram(df, "petal_length", 5)
    print("petal_length histogram:")
    for low, high, n in zip(edges, edges[1:], counts, strict=False):
        print(f"  [{low:5.2f}, {high:5.2f}) {'#' * (n // 2)} {n}")

    model = LogisticRegression(max_iter=500).fit(pdf[features], pdf["target"])
    scored, label = predictions_from_sklearn(model, df, target_label="target")
    correct = scored.where(f"{label} = target").count()
    print(f"training accuracy of a logistic regression, computed in Spark: {correct / df.count():.3f}")

    spark.stop()


if __name__ == "__main__":
    main()
