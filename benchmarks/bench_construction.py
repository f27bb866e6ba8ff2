"""Benchmark of a dataset's construction from parquet rows, beside a floor of a scan of the same files.

    ../.venv/bin/python bench_construction.py --rows 10000000 --adaptive off
    ../.venv/bin/python bench_construction.py --rows 10000000 --columns 50 --adaptive off

The mixed rows of ``common.mixed_frame`` (with a 0/1 target) are written once to parquet under
``--path`` and read back; the floor is one aggregate that reads every column of those rows once.
Then, each beside the floor: ``hash_df`` of the rows, the three frames of Spark's random split
counted, the builder's one-call ``dataset(df, cat_col=...)`` with a 0.6/0.2/0.2 split and its first
row count, the KS test (twice: the first one starts Spark's Python workers) and the histogram
comparison between the training and the testing segment, and what the dataset holds (the block
manager's memory and disk figures, as Spark's storage tab shows them) beside the same rows
persisted once.
"""

from __future__ import annotations

import os
import time

from common import Measure, local_session, measure, mixed_frame, mixed_frame_parser, one_scan_floor, report
from pyspark import StorageLevel
from pyspark.sql import functions as F

from morvik.datasets import DatasetSegment
from spark.calculation_handlers import spark_histogram_handler, spark_ks_2samp
from spark.datasets.builders.simple_dataset_builder import SimpleSparkDatasetBuilder
from spark.utils import hash_df


def held_bytes(spark) -> tuple[int, int]:
    """The memory and disk bytes of every persisted block of the session."""
    memory = disk = 0
    for info in spark.sparkContext._jsc.sc().getRDDStorageInfo():
        memory += info.memSize()
        disk += info.diskSize()
    return memory, disk


def mib(n: int) -> str:
    return f"{n / 2**20:.1f} MiB"


def main() -> None:
    parser = mixed_frame_parser(__doc__)
    parser.add_argument("--path", default="/tmp/morvik-spark-bench", help="folder of the parquet files")
    args = parser.parse_args()

    spark = local_session(args.master, adaptive=args.adaptive == "on")
    path = os.path.join(args.path, f"rows{args.rows}-columns{args.columns}-partitions{args.partitions}")
    if not os.path.exists(path):
        start = time.perf_counter()
        frame = mixed_frame(spark, args.rows, args.columns, args.partitions)
        frame.select("*", (F.col("id") % 2).alias("target")).write.parquet(path)
        print(f"  wrote {path} in {time.perf_counter() - start:.1f} s", flush=True)
    df = spark.read.parquet(path)
    print(f"  {df.rdd.getNumPartitions()} partitions", flush=True)
    kinds = {c: int(c[1:]) % 6 for c in df.columns if c.startswith("c")}
    categorical = [c for c, kind in kinds.items() if kind == 2]
    dates = [c for c, kind in kinds.items() if kind == 4]
    continuous = [c for c, kind in kinds.items() if kind not in (2, 4)]

    one_scan_floor(spark, df)  # warm-up
    floor = one_scan_floor(spark, df)
    measures: list[Measure] = []
    measures.append(measure(spark, "hash_df(df)", lambda: hash_df(df)))
    measures.append(
        measure(
            spark,
            "the three random split frames counted",
            lambda: [part.count() for part in df.randomSplit([0.6, 0.2, 0.2], 2)],
        )
    )

    def build():
        return SimpleSparkDatasetBuilder.dataset(
            df,
            label="target",
            cat_col=categorical,
            cont_col=continuous,
            id_col=["id"],
            date_col=dates,
            train_valid_test_splits=(0.6, 0.2, 0.2),
            register_creation=False,
        )

    built = measure(spark, "dataset(df, cat_col=...)", build)
    counted = measure(spark, "its first count", lambda: built.result.number_of_samples)
    measures += [built, counted]
    measures.append(
        Measure(
            "dataset(df, cat_col=...) and its first count",
            built.seconds + counted.seconds,
            built.jobs + counted.jobs,
        )
    )
    dataset = built.result
    memory, disk = held_bytes(spark)
    print(f"  the dataset holds {mib(memory)} in memory and {mib(disk)} on disk", flush=True)
    measures.append(
        measure(
            spark,
            "KS test, training against testing (c0)",
            lambda: spark_ks_2samp(dataset.feature_training("c0"), dataset.feature_testing("c0")),
        )
    )
    # The first test above also starts the Python workers its buckets are cumulated in.
    measures.append(
        measure(
            spark,
            "KS test again, the Python workers started",
            lambda: spark_ks_2samp(dataset.feature_training("c0"), dataset.feature_testing("c0")),
        )
    )
    measures.append(
        measure(
            spark,
            "histogram comparison, training against testing (c0)",
            lambda: spark_histogram_handler(
                dataset.feature_training("c0"), dataset.feature_testing("c0"), 10
            ),
        )
    )
    measures.append(
        measure(spark, "mean(c0) of the testing segment", lambda: dataset.mean("c0", DatasetSegment.TESTING))
    )
    spark.catalog.clearCache()
    # The rows persisted once, on disk as the dataset's copies are where persisting them in
    # memory can exhaust a small heap (wide rows, or 100 million rows in 1 GB).
    large = args.columns > 6 or args.rows > 20_000_000
    once = df.persist(StorageLevel.DISK_ONLY if large else StorageLevel.MEMORY_AND_DISK)
    measure(spark, "the rows persisted once", once.count)
    once_memory, once_disk = held_bytes(spark)
    once.unpersist()
    print(f"  the rows held once: {mib(once_memory)} in memory and {mib(once_disk)} on disk", flush=True)
    report(args.rows, measures, floor)
    held, reference = memory + disk, once_memory + once_disk
    print(
        f"\nheld by the dataset: {mib(memory)} memory + {mib(disk)} disk = {mib(held)}; "
        f"rows held once {mib(reference)}; ratio {held / reference:.2f}"
    )


if __name__ == "__main__":
    main()
