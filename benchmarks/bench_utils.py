"""Benchmark of the DataFrame utilities against one plain scan of the same data.

.venv/bin/python benchmarks/bench_utils.py --rows 10000000
"""

from __future__ import annotations

import argparse

from common import local_session, measure, mixed_frame, one_scan_floor, report

from spark.utils import computeNumericHistogram, guess_cont_cat_col, hash_df


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--rows", type=int, default=10_000_000)
    parser.add_argument("--columns", type=int, default=6)
    parser.add_argument("--master", default="local[2]")
    parser.add_argument("--adaptive", choices=["on", "off"], default="on", help="adaptive query execution")
    args = parser.parse_args()

    spark = local_session(args.master, adaptive=args.adaptive == "on")
    print(f"adaptive execution: {args.adaptive} (with it on, each shuffle stage counts as a job of its own)")
    df = mixed_frame(spark, args.rows, args.columns)
    one_scan_floor(spark, df)  # warm-up: JIT and code generation
    floor = one_scan_floor(spark, df)
    measures = [
        measure(spark, "hash_df", lambda: hash_df(df)),
        measure(spark, "guess_cont_cat_col", lambda: guess_cont_cat_col(df)),
        measure(spark, "computeNumericHistogram(c0, 20 bins)", lambda: computeNumericHistogram(df, "c0", 20)),
    ]
    report(args.rows, measures, floor)


if __name__ == "__main__":
    main()
