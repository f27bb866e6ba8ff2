import math

import pytest

import spark._aggregates as aggregates
from spark._aggregates import distinct_counts

# Every kind of value that drop_duplicates compares in its own way: 0.0 and -0.0 are
# one value, NaN is one value, null is missing (or one value of its own).
ROWS = [
    (0.0, 1, "a", None),
    (-0.0, 1, "b", None),
    (math.nan, 2, None, None),
    (-math.nan, 2, "a", None),
    (None, None, "a", None),
    (1.5, 3, "c", None),
]
SCHEMA = "`x y` double, `a.b` int, `c``d` string, `n%s` string"


@pytest.fixture(scope="module")
def frame(spark):
    return spark.createDataFrame(ROWS * 3, SCHEMA).repartition(3)


def expected(frame, name, count_missing):
    column = frame.select(frame[f"`{name.replace('`', '``')}`"].alias("value"))
    if not count_missing:
        column = column.na.drop()
    return column.distinct().count()


@pytest.mark.parametrize("pairs_per_task", [1 << 22, 1], ids=["few-partitions", "a-pair-per-task"])
@pytest.mark.parametrize("count_missing", [False, True], ids=["without-missing", "missing-counted"])
def test_counts_match_distinct_rows_of_each_column(
    spark, frame, count_jobs, monkeypatch, pairs_per_task, count_missing
):
    # However many partitions the pairs are spread over, equal values meet in one.
    monkeypatch.setattr(aggregates, "_PAIRS_PER_TASK", pairs_per_task)
    fields = frame.schema.fields
    with count_jobs() as jobs:
        counts = distinct_counts(frame, fields, frame.count(), count_missing=count_missing)
    assert counts == [expected(frame, field.name, count_missing) for field in fields]
    assert counts == ([2, 3, 3, 0] if not count_missing else [4, 4, 4, 1])
    assert jobs.count == 2  # the count given as ``rows``, then the distinct counts


def test_no_fields_and_no_rows(spark):
    df = spark.createDataFrame([], "a int, b double")
    assert distinct_counts(df, [], 0) == []
    assert distinct_counts(df, df.schema.fields, 0) == [0, 0]
    assert distinct_counts(df, df.schema.fields, 0, count_missing=True) == [0, 0]
