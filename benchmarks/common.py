"""Shared pieces of the benchmark scripts: a local session, generated data, timing and job counts."""

from __future__ import annotations

import argparse
import os
import sys
import threading
import time
from dataclasses import dataclass
from typing import Any, Callable

# The tests' session settings and job counter, so that a benchmark measures what the tests count.
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests"))

from pyspark.sql import DataFrame, SparkSession  # noqa: E402
from pyspark.sql import functions as F  # noqa: E402

import spark_testing  # noqa: E402
from spark._names import column  # noqa: E402


def local_session(
    master: str = "local[2]", shuffle_partitions: int = 8, adaptive: bool = True
) -> SparkSession:
    """A local session; with ``adaptive`` off, every Spark job is one action."""
    return spark_testing.local_session(
        "morvik-spark-benchmarks", master, shuffle_partitions=shuffle_partitions, adaptive=adaptive
    )


def mixed_frame_parser(description: str | None) -> argparse.ArgumentParser:
    """A parser of the options of a benchmark of ``mixed_frame`` rows: how many rows, columns and
    partitions to generate, the master, and adaptive execution on or off."""
    parser = argparse.ArgumentParser(
        description=description, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--rows", type=int, default=10_000_000)
    parser.add_argument("--columns", type=int, default=6)
    parser.add_argument("--partitions", type=int, default=None, help="partitions of the generated rows")
    parser.add_argument("--master", default="local[2]")
    parser.add_argument("--adaptive", choices=["on", "off"], default="on", help="adaptive query execution")
    return parser


def uniform(seed: int) -> F.Column:
    """A deterministic pseudo-random double in [0, 1) from the row id."""
    return (F.abs(F.xxhash64(F.col("id"), F.lit(seed))) % 1_000_000_007) / F.lit(1_000_000_007.0)


def mixed_frame(spark: SparkSession, rows: int, columns: int = 6, partitions: int | None = None) -> DataFrame:
    """``rows`` rows and ``columns`` columns of mixed types, with nulls and NaN.

    Column k cycles through: double (with NaN and nulls), long with few values,
    string category, long id-like, date, decimal.
    """
    df = spark.range(0, rows, 1, partitions) if partitions else spark.range(rows)
    cols = []
    for k in range(columns):
        u = uniform(k + 1)
        kind = k % 6
        name = f"c{k}"
        if kind == 0:
            c = F.when(u < 0.01, F.lit(None)).when(u < 0.02, F.lit(float("nan"))).otherwise(u * 100)
        elif kind == 1:
            c = (u * 20).cast("long")
        elif kind == 2:
            c = F.when(u < 0.05, F.lit(None)).otherwise(F.concat(F.lit("cat_"), (u * 30).cast("int")))
        elif kind == 3:
            c = F.col("id") * 7 + k
        elif kind == 4:
            c = F.date_add(F.lit("2020-01-01").cast("date"), (u * 1000).cast("int"))
        else:
            c = (u * 1000).cast("decimal(12,3)")
        cols.append(c.alias(name))
    return df.select(F.col("id"), *cols)


@dataclass
class Measure:
    label: str
    seconds: float
    jobs: int
    result: Any = None
    stopped: bool = False  # cancelled once it had run for the measure's limit


def measure(spark: SparkSession, label: str, fn: Callable[[], Any], limit: float | None = None) -> Measure:
    """The seconds and Spark jobs of ``fn()``; with a ``limit`` in seconds, its jobs are cancelled
    once it has run that long (the measure is then marked stopped, without a result)."""
    counter = spark_testing.JobCounter(spark, wait_ms=60_000)
    done = threading.Event()
    stopped = threading.Event()

    def stop_at_limit() -> None:
        if done.wait(limit):
            return
        stopped.set()
        # Until fn gives up: an operation of several jobs may start another after a cancel.
        while not done.wait(0.2):
            spark.sparkContext.cancelJobGroup(counter.group)

    with counter(label):
        if limit is not None:
            threading.Thread(target=stop_at_limit, daemon=True).start()
        start = time.perf_counter()
        cancelled = False
        try:
            result = fn()
        except Exception:
            if not stopped.is_set():
                raise
            result, cancelled = None, True
        finally:
            done.set()
        seconds = time.perf_counter() - start
    jobs = counter.count
    # Printed as soon as measured, so a long run that is cut short still tells what it got.
    note = " (stopped)" if cancelled else ""
    print(f"  {label}: {seconds:.2f} s, {jobs} job(s){note}", flush=True)
    return Measure(label, seconds, jobs, result, cancelled)


def one_scan_floor(spark: SparkSession, df: DataFrame) -> Measure:
    """One plain scan of the data: an aggregate that reads every column once."""
    return measure(
        spark,
        "floor: one scan (count + max of every column)",
        lambda: df.agg(F.count(F.lit(1)), *[F.max(column(c)) for c in df.columns]).first(),
    )


def report(rows: int, measures: list[Measure], floor: Measure) -> None:
    print(f"\nrows: {rows:,}")
    print(f"{'operation':<52} {'seconds':>9} {'jobs':>5} {'x floor':>8}")
    for m in [floor, *measures]:
        ratio = m.seconds / floor.seconds if floor.seconds else float("nan")
        print(f"{m.label:<52} {m.seconds:>9.2f} {m.jobs:>5} {ratio:>8.2f}")
