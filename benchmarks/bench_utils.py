"""Benchmark of the DataFrame utilities against one plain scan of the same data.

.venv/bin/python benchmarks/bench_utils.py --rows 10000000 --adaptive off

Beside the checksum and the numeric histogram it measures the column-kind guess
and the distinct counts of the data profile, each with its Spark job count.
"""

from __future__ import annotations

from common import local_session, measure, mixed_frame, mixed_frame_parser, one_scan_floor, report

from spark._aggregates import distinct_counts
from spark.utils import computeNumericHistogram, guess_cont_cat_col, hash_df

GROUPS = ("hash", "guess", "distinct", "histogram")


def main() -> None:
    parser = mixed_frame_parser(__doc__)
    parser.add_argument("--only", nargs="+", choices=GROUPS, default=list(GROUPS))
    args = parser.parse_args()

    spark = local_session(args.master, adaptive=args.adaptive == "on")
    print(f"adaptive execution: {args.adaptive} (with it on, each shuffle stage counts as a job of its own)")
    df = mixed_frame(spark, args.rows, args.columns, args.partitions)
    one_scan_floor(spark, df)  # warm-up: JIT and code generation
    floor = one_scan_floor(spark, df)
    measures = []
    if "hash" in args.only:
        measures.append(measure(spark, "hash_df", lambda: hash_df(df)))
    if "guess" in args.only:
        measures.append(measure(spark, "guess_cont_cat_col", lambda: guess_cont_cat_col(df)))
    if "distinct" in args.only:
        # What the data profile counts: an id, a few-valued long, a text category and a date
        # (those of them that the frame has), without nulls and NaN, as the profile counts them.
        profiled = [f for f in df.schema.fields if f.name in ("id", "c1", "c2", "c4")]
        names = ", ".join(f.name for f in profiled)
        measures.append(
            measure(
                spark,
                f"distinct_counts({names})",
                lambda: distinct_counts(df, profiled, args.rows),
            )
        )
    if "histogram" in args.only:
        measures.append(
            measure(
                spark, "computeNumericHistogram(c0, 20 bins)", lambda: computeNumericHistogram(df, "c0", 20)
            )
        )
    for m in measures:
        if m.label.startswith(("guess", "distinct")):
            print(f"  {m.label} -> {m.result}")
    report(args.rows, measures, floor)


if __name__ == "__main__":
    main()
