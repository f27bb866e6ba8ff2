"""The value comparison as the metrics reach it: a label, a group of labels or a second column
against a column, by one rule whatever the ANSI setting and the caller's decimal context."""

import decimal
from decimal import Decimal

import numpy as np
import pytest

from spark._comparison import equals_column, equals_value, is_in


def matching(df, condition):
    """The row numbers (column ``n``) on which ``condition`` holds, in order."""
    return [row.n for row in df.filter(condition).orderBy("n").collect()]


@pytest.fixture(params=[1, 5], ids=["one-partition", "five-partitions"])
def numbered(spark_session, request):
    rows = [(1, 1, "1"), (2, 2, "2.0"), (3, 3, "x"), (4, None, None), (5, 5, "5e0")]
    return spark_session.createDataFrame(rows, "n int, x bigint, t string").repartition(request.param)


@pytest.mark.parametrize(
    "group, expected",
    [
        ([], []),
        (set(), []),
        ("2", [2]),
        (["1", 2.0, np.int64(5)], [1, 2, 5]),
        ({"1.5", "x", 3}, [3]),
    ],
    ids=["empty-list", "empty-set", "one-value", "list-of-kinds", "set-of-kinds"],
)
def test_a_group_holds_the_rows_equal_to_one_of_its_members(numbered, ansi, group, expected):
    assert matching(numbered, is_in(numbered, "x", group)) == expected


def test_a_column_and_a_label_meet_by_the_same_rule(numbered, ansi):
    assert matching(numbered, equals_column(numbered, "t", "x")) == [1, 2, 5]
    assert matching(numbered, equals_value(numbered, "t", 5)) == [5]


# A caller's narrow, trapping decimal context: no comparison rounds a number in it.
NARROW = decimal.Context(prec=3, traps=[decimal.Inexact, decimal.Rounded, decimal.InvalidOperation])


@pytest.mark.parametrize(
    "types, value, label, expected",
    [
        ("decimal(38,0)", Decimal(10**37 + 1), 10**37 + 1, True),
        ("decimal(38,0)", Decimal(10**37), "10000000000000000000000000000000000001", False),
        ("decimal(10,4)", Decimal("1.2345"), Decimal("1.23450"), True),
        ("string", "123456.789", Decimal("123456.789"), True),
        ("bigint", 2**62 + 1, float(2**62), False),
    ],
)
def test_labels_compare_whatever_the_callers_decimal_context(spark_session, types, value, label, expected):
    df = spark_session.createDataFrame([(1, value)], f"n int, v {types}")

    with decimal.localcontext(NARROW):
        condition = equals_value(df, "v", label)

    assert matching(df, condition) == ([1] if expected else [])
