"""Benchmark of wide frames: the operations whose work grows with the number of columns, at
several widths, each beside one plain scan of the same frame.

    ../.venv/bin/python bench_wide.py
    ../.venv/bin/python bench_wide.py --widths 20 60 150 300 --only guess --limit 420

The frame has ``--rows`` rows (5,000 by default) of ``id`` and of integer columns c0, c1, ...,
column i holding (id * (i + 1)) % (3 + i), in two partitions; Spark's default 200 shuffle
partitions, adaptive execution off. At each width:

- guess: ``guess_cont_cat_col`` of the integer columns, measured twice (the first run compiles
  its queries' code, as a caller's first call does), beside the plain recipe of a row count and
  then ``distinct().count()`` of each column.
- profile, hash, checks: a dataset of a seeded 0.6/0.2/0.2 split of the frame with ``id`` as its
  id feature, the integer columns as categorical features and ``target`` (``id % 2``): its
  construction (the segments' checksums, ``hash_sums``), its data profile (a distinct count of
  every column), and the three checks with their default columns (the ordering check between
  c1 and c0, the duplicate check over every feature but the id, the missing-id check of id).
- builder: ``SimpleSparkDatasetBuilder.from_spark_dataframe(...).build()`` with the kinds
  guessed (the guess over the whole frame) and with the categorical features given.

The floor is one aggregate reading every column once (``count`` and ``max`` of each), after a
warm-up of the same query; the guess is warmed up once, on a frame of one integer column.
``--limit`` stops an operation's jobs once it has run that long.
"""

from __future__ import annotations

import argparse
from typing import Callable, List, Tuple

from common import Measure, local_session, measure, one_scan_floor
from pyspark.sql import DataFrame, SparkSession
from pyspark.sql import functions as F

from spark._names import column
from spark.datasets.builders.simple_dataset_builder import SimpleSparkDatasetBuilder
from spark.datasets.simple_spark_dataset import SimpleSparkDataset
from spark.utils import guess_cont_cat_col

GROUPS = ("guess", "profile", "hash", "checks", "builder")


def wide_frame(spark: SparkSession, rows: int, width: int) -> DataFrame:
    """``id``, then ``width`` integer columns: column i holds (id * (i + 1)) % (3 + i)."""
    values = [((F.col("id") * (i + 1)) % (3 + i)).alias(f"c{i}") for i in range(width)]
    return spark.range(0, rows, 1, 2).select("id", *values)


def recipe(df: DataFrame) -> Tuple[List[str], List[str]]:
    """The guess as a row count and then a distinct count of each integral column."""
    n_rows = df.count()
    categorical = []
    for field in df.schema.fields:
        if field.dataType.typeName() in ("byte", "short", "integer", "long", "decimal"):
            if df.select(column(field.name)).distinct().count() / n_rows < 0.001:
                categorical.append(field.name)
    return sorted(categorical), sorted(set(df.columns) - set(categorical))


def measure_width(spark: SparkSession, args: argparse.Namespace, width: int) -> Tuple[Measure, List[Measure]]:
    """The floor and the measures of the chosen operations on a frame of ``width`` integer columns."""
    print(f"\n{width} integer columns")
    df = wide_frame(spark, args.rows, width)
    integers = df.drop("id")
    one_scan_floor(spark, integers)  # warm-up: JIT and code generation
    floor = one_scan_floor(spark, integers)
    measures: List[Measure] = []

    def timed(label: str, fn: Callable[[], object]) -> Measure:
        m = measure(spark, label, fn, limit=args.limit)
        measures.append(m)
        return m

    if "guess" in args.only:
        first = timed("guess_cont_cat_col", lambda: guess_cont_cat_col(integers))
        timed("guess_cont_cat_col again", lambda: guess_cont_cat_col(integers))
        plain = timed("recipe: count + distinct().count() per column", lambda: recipe(integers))
        if not first.stopped and not plain.stopped and first.result != plain.result:
            raise AssertionError(f"the guess {first.result} differs from the recipe's {plain.result}")
    features = df.columns
    categorical = [c for c in features if c != "id"]
    labelled = df.withColumn("target", F.col("id") % 2)
    if {"profile", "hash", "checks"} & set(args.only):
        train, valid, test = labelled.randomSplit([0.6, 0.2, 0.2], seed=7)
        constructed = timed(
            "dataset construction (hash_sums)",
            lambda: SimpleSparkDataset(
                training_data=train,
                validation_data=valid,
                testing_data=test,
                feature_names=features,
                categorical_features=categorical,
                continuous_features=[],
                id_features=["id"],
                target_name="target",
            ),
        )
        ds = constructed.result
        timed("first row count (persists the union)", lambda: ds.number_of_samples)
        if "profile" in args.only:
            timed("generate_data_profile", ds.generate_data_profile)
        if "checks" in args.only:
            timed(
                "check_column_ordering_violations(c1, c0)",
                lambda: sum(1 for _ in ds.check_column_ordering_violations("c1", "c0")),
            )
            timed(
                "check_duplicate_row_violations()",
                lambda: sum(1 for _ in ds.check_duplicate_row_violations()),
            )
            timed("check_missing_ids(id)", lambda: sum(1 for _ in ds.check_missing_ids("id")))
    if "builder" in args.only:
        builder = SimpleSparkDatasetBuilder.from_spark_dataframe
        timed("builder build, kinds guessed", lambda: builder(labelled, target_feature="target").build())
        timed(
            "builder build, categorical features given",
            lambda: builder(labelled, target_feature="target", cat_features=["target", *categorical]).build(),
        )
    return floor, measures


def main() -> None:
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--rows", type=int, default=5_000)
    parser.add_argument("--widths", type=int, nargs="+", default=[10, 20, 60, 150, 300])
    parser.add_argument("--master", default="local[2]")
    parser.add_argument("--shuffle-partitions", type=int, default=200)
    parser.add_argument("--only", nargs="+", choices=GROUPS, default=list(GROUPS))
    parser.add_argument(
        "--limit", type=float, default=None, help="seconds after which an operation is stopped"
    )
    args = parser.parse_args()

    spark = local_session(args.master, shuffle_partitions=args.shuffle_partitions, adaptive=False)
    print(f"{args.rows:,} rows, {args.shuffle_partitions} shuffle partitions, adaptive execution off")
    if "guess" in args.only:
        # Warm-up of the session: the classes that the guess's queries use are loaded once; each
        # width's first guess still compiles the code of its own queries.
        guess_cont_cat_col(wide_frame(spark, args.rows, 1).drop("id"))
    table = [(width, *measure_width(spark, args, width)) for width in args.widths]

    print(f"\nrows: {args.rows:,}; seconds / jobs (x floor)")
    widths = [w for w, _, _ in table]
    print("| operation | " + " | ".join(f"{w} columns" for w in widths) + " |")
    print("|---|" + "---|" * len(widths))
    labels = [m.label for m in [table[0][1], *table[0][2]]]
    for row, label in enumerate(labels):
        cells = []
        for _, floor, measures in table:
            m = [floor, *measures][row]
            ratio = m.seconds / floor.seconds if floor.seconds else float("nan")
            mark = "stopped after " if m.stopped else ""
            cells.append(f"{mark}{m.seconds:.2f} / {m.jobs} ({ratio:.1f}x)")
        print(f"| {label} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
