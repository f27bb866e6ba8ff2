"""Benchmark of the two-sample Kolmogorov-Smirnov test against a sort of the pooled values.

    .venv/bin/python benchmarks/bench_ks.py --rows 10000000 --adaptive off

Two samples of ``--rows`` deterministic pseudo-random continuous values each (nearly
every value distinct). The floor is a sort of the pooled values, what an exact
statistic cannot do without; the statistic of a smaller pair of samples, few enough
to collect, is then checked against scipy.stats.ks_2samp.
"""

from __future__ import annotations

import argparse

import numpy as np
import scipy.stats
from common import local_session, measure, report, uniform
from pyspark.sql import DataFrame, SparkSession
from pyspark.sql import functions as F

from spark.calculation_handlers import spark_ks_2samp


def samples(spark: SparkSession, rows: int) -> tuple[DataFrame, DataFrame]:
    # Two close but different distributions on [0, 1): uniform, and uniform bent a little.
    first = spark.range(rows).select(uniform(1).alias("x"))
    second = spark.range(rows).select(F.pow(uniform(2), F.lit(1.01)).alias("x"))
    return first, second


def main() -> None:
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--rows", type=int, default=10_000_000, help="values in each sample")
    parser.add_argument(
        "--check-rows", type=int, default=200_000, help="values in each sample checked by scipy"
    )
    parser.add_argument("--master", default="local[2]")
    parser.add_argument("--adaptive", choices=["on", "off"], default="on", help="adaptive query execution")
    args = parser.parse_args()

    spark = local_session(args.master, adaptive=args.adaptive == "on")
    print(f"adaptive execution: {args.adaptive} (with it on, each shuffle stage counts as a job of its own)")
    first, second = samples(spark, args.rows)
    pooled = first.union(second)

    def sort_pooled() -> None:
        pooled.orderBy("x").write.format("noop").mode("overwrite").save()

    measure(spark, "warm-up", sort_pooled)
    floor = measure(spark, "floor: sort of the pooled values", sort_pooled)
    ks = measure(spark, "spark_ks_2samp", lambda: spark_ks_2samp(first, second))
    report(2 * args.rows, [ks], floor)
    print(f"statistic {ks.result[0]!r}, p-value {ks.result[1]!r}")

    small_first, small_second = samples(spark, args.check_rows)
    statistic, _ = spark_ks_2samp(small_first, small_second)
    a = np.array([row.x for row in small_first.collect()])
    b = np.array([row.x for row in small_second.collect()])
    expected = scipy.stats.ks_2samp(a, b, method="asymp").statistic
    verdict = "equal" if statistic == expected else "DIFFERENT"
    print(f"\n{args.check_rows:,} values each: spark_ks_2samp {statistic!r}, scipy {expected!r}: {verdict}")


if __name__ == "__main__":
    main()
