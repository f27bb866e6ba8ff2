import datetime
import math
from decimal import Decimal

import pytest
from pyspark.sql import functions as F

import spark._aggregates as aggregates
from spark._aggregates import distinct_counts, distinct_counts_of_few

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
def frame(spark_session):
    return spark_session.createDataFrame(ROWS * 3, SCHEMA).repartition(3)


def expected(frame, name, count_missing):
    column = frame.select(frame[f"`{name.replace('`', '``')}`"].alias("value"))
    if not count_missing:
        column = column.na.drop()
    return column.distinct().count()


@pytest.mark.parametrize("pairs_per_task", [1 << 22, 1], ids=["few-partitions", "a-pair-per-task"])
@pytest.mark.parametrize("count_missing", [False, True], ids=["without-missing", "missing-counted"])
def test_counts_match_distinct_rows_of_each_column(
    spark_session, frame, count_jobs, monkeypatch, pairs_per_task, count_missing
):
    # However many partitions the pairs are spread over, equal values meet in one.
    monkeypatch.setattr(aggregates, "_PAIRS_PER_TASK", pairs_per_task)
    fields = frame.schema.fields
    with count_jobs() as jobs:
        counts = distinct_counts(frame, fields, frame.count(), count_missing=count_missing)
    assert counts == [expected(frame, field.name, count_missing) for field in fields]
    assert counts == ([2, 3, 3, 0] if not count_missing else [4, 4, 4, 1])
    assert jobs.count == 2  # the count given as ``rows``, then the distinct counts


def test_no_fields_and_no_rows(spark_session):
    df = spark_session.createDataFrame([], "a int, b double")
    assert distinct_counts(df, [], 0) == []
    assert distinct_counts(df, df.schema.fields, 0) == [0, 0]
    assert distinct_counts(df, df.schema.fields, 0, count_missing=True) == [0, 0]


# Integral and date values are counted by words of 64 bits: values on both sides of word
# edges (-65, -64, -1, 0, 63, 64), the extremes of a long and of a byte and a short.
LONG_MIN, LONG_MAX = -(1 << 63), (1 << 63) - 1
NUMBER_ROWS = [
    (0, -1, -128, -32768, datetime.date(1970, 1, 1), True, Decimal("1.10"), "a"),
    (LONG_MAX, 63, 127, 32767, datetime.date(1969, 12, 31), False, None, None),
    (LONG_MIN, 64, None, 0, datetime.date(9999, 12, 31), None, Decimal("-3.25"), "b"),
    (1, -64, 0, None, None, True, Decimal("1.1"), "a"),
    (-1, -65, 5, 5, datetime.date(1, 1, 1), True, Decimal("0"), ""),
    (None, 0, 5, 5, datetime.date(2020, 2, 29), False, Decimal("1.10"), "a"),
    (64, None, -1, -1, datetime.date(2020, 3, 1), False, Decimal("1.10"), "c"),
]
NUMBER_SCHEMA = "l long, i int, b tinyint, s smallint, d date, t boolean, m decimal(10,2), x string"


@pytest.fixture(scope="module")
def numbers(spark_session):
    return spark_session.createDataFrame(NUMBER_ROWS * 4, NUMBER_SCHEMA).repartition(3)


def extremes_of(frame, kind):
    """Each field's least and greatest value; or a range that is wrong, which only changes
    how the values are counted."""
    if kind is None:
        return None
    figures = frame.agg(*[F.min(c) for c in frame.columns], *[F.max(c) for c in frame.columns]).first()
    width = len(frame.columns)
    if kind == "wrong":
        return [(0, 0)] * width
    return [(figures[k], figures[width + k]) for k in range(width)]


@pytest.fixture(scope="module")
def number_counts(numbers):
    return {
        count_missing: [expected(numbers, name, count_missing) for name in numbers.columns]
        for count_missing in (False, True)
    }


@pytest.mark.parametrize(
    "pairs_per_task, extremes",
    [
        (1 << 22, None),  # every field de-duplicated where it is read
        (13, None),  # the boolean and the byte where they are read, the others spread first
        (13, "known"),  # ... and the int, whose extremes leave it few words
        (13, "wrong"),  # every integral and date field where it is read
        (1, None),  # every field spread first
    ],
    ids=["local", "mixed", "mixed-extremes", "mixed-wrong-extremes", "spread"],
)
@pytest.mark.parametrize("count_missing", [False, True], ids=["without-missing", "missing-counted"])
def test_counts_of_numbers_dates_and_others_on_every_path(
    spark_session,
    ansi,
    numbers,
    number_counts,
    count_jobs,
    monkeypatch,
    pairs_per_task,
    extremes,
    count_missing,
):
    monkeypatch.setattr(aggregates, "_PAIRS_PER_TASK", pairs_per_task)
    fields = numbers.schema.fields
    known = extremes_of(numbers, extremes)
    with count_jobs() as jobs:
        counts = distinct_counts(numbers, fields, 28, count_missing=count_missing, extremes=known)
    assert jobs.count == 1
    assert counts == number_counts[count_missing]


@pytest.mark.parametrize(
    "many",
    [(), (0, 4, 6), tuple(range(len(NUMBER_ROWS[0])))],
    ids=["all-where-read", "some-spread-first", "all-spread-first"],
)
def test_counts_of_few_values_where_they_are_read(
    spark_session, ansi, numbers, number_counts, count_jobs, monkeypatch, many
):
    # Fields said to hold many values are spread first, over a partition per pair here.
    monkeypatch.setattr(aggregates, "_PAIRS_PER_TASK", 1)
    fields = numbers.schema.fields
    for count_missing in (False, True):
        with count_jobs() as jobs:
            counts = distinct_counts_of_few(numbers, fields, count_missing, rows=28, many=many)
        assert counts == number_counts[count_missing]
        assert jobs.count == 1


def test_dense_and_sparse_columns_over_many_partitions(spark_session, ansi):
    frame = spark_session.range(0, 20000, 1, 5).selectExpr(
        "id",
        "id * 1000003 - 7 as sparse",
        "xxhash64(id) as hashed",
        "if(id % 7 = 0, null, id % 300 - 150) as few",
        "date_add(date'1960-01-01', cast(id % 5000 as int)) as day",
    )
    fields = frame.schema.fields
    known = extremes_of(frame, "known")
    for count_missing in (False, True):
        reference = [expected(frame, field.name, count_missing) for field in fields]
        assert distinct_counts(frame, fields, 20000, count_missing) == reference
        assert distinct_counts(frame, fields, 20000, count_missing, extremes=known) == reference
