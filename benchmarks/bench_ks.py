"""Benchmark of the distribution comparisons, each beside its floor measured in the same run.

    .venv/bin/python benchmarks/bench_ks.py --rows 10000000 --adaptive off

- ks: the two-sample Kolmogorov-Smirnov test of two samples of ``--rows`` deterministic
  pseudo-random continuous values each (nearly every value distinct), beside a sort of
  the pooled values, what an exact statistic cannot do without; the statistic of a
  smaller pair of samples, few enough to collect, is then checked against the exact
  one and scipy.stats.ks_2samp.
- histogram: the histogram comparison of two frames of ``--rows`` rows of mixed columns
  (``common.mixed_frame``), comparing their first column, a double with nulls and NaN,
  beside one plain scan of both frames (every column) and one scan of the compared
  column alone.
- breakpoints: the histogram comparison over 8,000 given breakpoints, of 7 rows and of
  ``--breakpoint-rows`` rows, beside a plain scan of the same rows.

``--handlers PATH`` measures another copy of ``spark/calculation_handlers.py`` (an
earlier version, say) in place of the installed one.
"""

from __future__ import annotations

import argparse
import importlib.util
from bisect import bisect_right
from fractions import Fraction

import numpy as np
import scipy.stats
from common import Measure, local_session, measure, mixed_frame, report, uniform
from pyspark.sql import DataFrame, SparkSession
from pyspark.sql import functions as F

from spark._names import column

GROUPS = ["ks", "histogram", "breakpoints"]
REPEAT = 1


def fastest(spark: SparkSession, label: str, fn) -> Measure:
    """The fastest of ``--repeat`` runs: on a shared machine the others measure its neighbours."""
    return min((measure(spark, label, fn) for _ in range(REPEAT)), key=lambda m: m.seconds)


def handlers_module(path: str | None):
    if path is None:
        import spark.calculation_handlers as handlers

        return handlers
    # Loaded as a module of the package, so its relative imports find their modules.
    spec = importlib.util.spec_from_file_location("spark._measured_calculation_handlers", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def samples(spark: SparkSession, rows: int) -> tuple[DataFrame, DataFrame]:
    # Two close but different distributions on [0, 1): uniform, and uniform bent a little.
    first = spark.range(rows).select(uniform(1).alias("x"))
    second = spark.range(rows).select(F.pow(uniform(2), F.lit(1.01)).alias("x"))
    return first, second


def exact_statistic(a: list, b: list) -> float:
    a, b = sorted(a), sorted(b)

    def at(v) -> Fraction:
        return abs(Fraction(bisect_right(a, v), len(a)) - Fraction(bisect_right(b, v), len(b)))

    return float(max(at(v) for v in set(a) | set(b)))


def bench_ks(spark: SparkSession, handlers, args) -> None:
    print("\n== two-sample KS test")
    first, second = samples(spark, args.rows)
    pooled = first.union(second)

    def sort_pooled() -> None:
        pooled.orderBy("x").write.format("noop").mode("overwrite").save()

    measure(spark, "warm-up", sort_pooled)
    floor = fastest(spark, "floor: sort of the pooled values", sort_pooled)
    ks = fastest(spark, "spark_ks_2samp", lambda: handlers.spark_ks_2samp(first, second))
    report(2 * args.rows, [ks], floor)
    print(f"statistic {ks.result[0]!r}, p-value {ks.result[1]!r}")

    small_first, small_second = samples(spark, args.check_rows)
    statistic, _ = handlers.spark_ks_2samp(small_first, small_second)
    a = [row.x for row in small_first.collect()]
    b = [row.x for row in small_second.collect()]
    exact = exact_statistic(a, b)
    reference = scipy.stats.ks_2samp(np.array(a), np.array(b), method="asymp").statistic
    verdict = "equal" if statistic == exact else "DIFFERENT"
    apart = abs(statistic - reference) / np.spacing(1.0)
    print(
        f"\n{args.check_rows:,} values each: spark_ks_2samp {statistic!r}, exact {exact!r} ({verdict}), "
        f"scipy {reference!r} ({apart:.0f} units in the last place of 1 apart)"
    )


def comparison_frames(spark: SparkSession, rows: int) -> tuple[DataFrame, DataFrame]:
    # The compared column first; the new frame's values are stretched a little.
    expected = mixed_frame(spark, rows)
    new = mixed_frame(spark, rows).withColumn("c0", F.col("c0") * F.lit(1.05))
    order = ["c0", *[c for c in expected.columns if c != "c0"]]
    return expected.select(order), new.select(order)


def scan(spark: SparkSession, label: str, df: DataFrame, timer=measure):
    return timer(
        spark, label, lambda: df.agg(F.count(F.lit(1)), *[F.max(column(c)) for c in df.columns]).first()
    )


def bench_histogram(spark: SparkSession, handlers, args) -> None:
    print("\n== histogram comparison of two frames")
    expected, new = comparison_frames(spark, args.rows)
    both = expected.union(new)
    scan(spark, "warm-up", both)
    floor = scan(spark, "floor: one scan of both frames (every column)", both, fastest)
    column_scan = scan(spark, "one scan of the compared column of both", both.select("c0"), fastest)
    handler = handlers.spark_histogram_handler
    edges = [float(edge) for edge in np.linspace(0.0, 105.0, 21)]
    measures = [
        column_scan,
        fastest(spark, "10 bins", lambda: handler(expected, new, number_of_bins=10)),
        fastest(spark, "bins by the row count", lambda: handler(expected, new)),
        fastest(
            spark, "10 quantiles", lambda: handler(expected, new, number_of_bins=10, bucket_type="quantiles")
        ),
        fastest(spark, "20 given breakpoints", lambda: handler(expected, new, breakpoints=edges)),
        fastest(
            spark,
            "categorical (c2)",
            lambda: handler(expected.select("c2"), new.select("c2"), is_categorical=True),
        ),
    ]
    report(2 * args.rows, measures, floor)


def bench_breakpoints(spark: SparkSession, handlers, args) -> None:
    print("\n== histogram comparison over 8,000 given breakpoints")
    edges = [float(edge) for edge in np.linspace(0.0, 105.0, 8_000)]
    for rows in (7, args.breakpoint_rows):
        expected, new = comparison_frames(spark, rows)
        both = expected.union(new)
        scan(spark, "warm-up", both)
        floor = scan(spark, "floor: one scan of both frames (every column)", both, fastest)

        def compare(expected=expected, new=new):
            return handlers.spark_histogram_handler(expected, new, breakpoints=edges)

        run = fastest(spark, "8,000 breakpoints", compare)
        report(2 * rows, [run], floor)


def main() -> None:
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--rows", type=int, default=10_000_000, help="values in each sample or frame")
    parser.add_argument(
        "--check-rows", type=int, default=200_000, help="values in each sample checked exactly"
    )
    parser.add_argument(
        "--breakpoint-rows", type=int, default=1_000_000, help="rows of each frame, larger breakpoints run"
    )
    parser.add_argument("--only", nargs="+", choices=GROUPS, default=GROUPS)
    parser.add_argument("--handlers", help="another copy of spark/calculation_handlers.py to measure")
    parser.add_argument("--repeat", type=int, default=1, help="runs of each measure, the fastest reported")
    parser.add_argument("--master", default="local[2]")
    parser.add_argument("--adaptive", choices=["on", "off"], default="on", help="adaptive query execution")
    args = parser.parse_args()
    global REPEAT
    REPEAT = args.repeat

    spark = local_session(args.master, adaptive=args.adaptive == "on")
    print(f"adaptive execution: {args.adaptive} (with it on, each shuffle stage counts as a job of its own)")
    handlers = handlers_module(args.handlers)
    print(f"measuring {handlers.__file__}")
    for group, run in (("ks", bench_ks), ("histogram", bench_histogram), ("breakpoints", bench_breakpoints)):
        if group in args.only:
            run(spark, handlers, args)


if __name__ == "__main__":
    main()
