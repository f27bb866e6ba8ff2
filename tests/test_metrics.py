import datetime as dt
import math
import time
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest
from pyspark.sql import DataFrame
from pyspark.sql import functions as F

import spark.metrics as metrics
from morvik.calculation_handlers import registrations
from spark.metrics import (
    spark_accuracy,
    spark_demographic_parity,
    spark_equal_odds_tnr,
    spark_equal_odds_tpr,
    spark_equal_opportunity,
    spark_individual_fairness,
    spark_metric_diff,
    spark_true_neg_rate,
    spark_true_pos_rate,
)

METRIC_NAMES = [
    "accuracy",
    "true_pos_rate",
    "true_neg_rate",
    "demographic_parity",
    "equal_odds_tpr",
    "equal_odds_tnr",
    "equal_opportunity",
    "individual_fairness",
    "metric_diff",
]


def predictions(spark_session, rows, types="pred int, label int"):
    return spark_session.createDataFrame(rows, types)


def all_four(df, pred="pred", label="label", positive=1, negative=0):
    return (
        spark_accuracy(pred, label, df),
        spark_true_pos_rate(pred, label, positive, df),
        spark_true_neg_rate(pred, label, negative, df),
        spark_demographic_parity(pred, positive, df),
    )


def is_nan(value):
    return isinstance(value, float) and math.isnan(value)


def test_accuracy_of_two_rows_in_three(spark_session):
    assert spark_accuracy("pred", "label", predictions(spark_session, [(1, 1), (0, 0), (1, 0)])) == 0.67


@pytest.mark.parametrize("matches, share", [(1, 0.12), (3, 0.38), (5, 0.62), (7, 0.88), (8, 1.0)])
def test_shares_are_rounded_to_two_places_ties_to_even(spark_session, matches, share):
    df = predictions(spark_session, [(1, 1)] * matches + [(0, 1)] * (8 - matches))

    assert spark_accuracy("pred", "label", df) == share
    assert spark_true_pos_rate("pred", "label", 1, df) == share
    assert spark_demographic_parity("pred", 1, df) == share


def test_empty_data_gives_nan_everywhere(spark_session):
    assert all(is_nan(value) for value in all_four(predictions(spark_session, [])))


def test_a_rate_without_its_outcome_label_is_nan(spark_session):
    accuracy, tpr, tnr, parity = all_four(predictions(spark_session, [(1, 0), (0, 0), (0, 0)]))

    assert (accuracy, tnr, parity) == (0.67, 0.67, 0.33)
    assert is_nan(tpr)


def test_nulls_count_as_misses_and_null_labels_leave_the_rates(spark_session):
    rows = [(1, 1), (None, 1), (0, 0), (None, 0), (1, None), (0, 0)]

    assert all_four(predictions(spark_session, rows)) == (0.5, 0.5, 0.67, 0.33)


def test_demographic_parity_of_all_positive_predictions(spark_session):
    assert spark_demographic_parity("pred", 1, predictions(spark_session, [(1, 0), (1, 1), (1, 0)])) == 1.0


def test_extra_keywords_are_ignored(spark_session):
    df = predictions(spark_session, [(1, 1), (0, 1)])

    assert spark_accuracy("pred", "label", df, negative_outcome_label=0, protected="p") == 0.5
    assert spark_true_pos_rate("pred", "label", 1, df, negative_outcome_label=0) == 0.5
    assert is_nan(spark_true_neg_rate("pred", "label", 0, df, positive_outcome_label=1))
    assert spark_demographic_parity("pred", 1, df, label="label") == 0.5


def test_column_names_are_data(spark_session):
    df = spark_session.createDataFrame([(1, 1), (0, 1), (1, 0)], "`pre.d` int, `la bel` int")

    assert all_four(df, "pre.d", "la bel") == (0.33, 0.5, 0.0, 0.67)


# Labels as the host passes them (often as text) against columns of other types.
# Spark alone answers these differently with ANSI mode on (errors for "1.0" or
# "abc") and off ("1.5" read as 1).
MIXED_TYPES = {
    "int-column-text-labels": (
        "pred int, label int",
        [(1, 1), (0, 1), (1, 0), (0, 0)],
        "1",
        "0",
        (0.5, 0.5, 0.5, 0.5),
    ),
    "int-column-decimal-text": (
        "pred int, label int",
        [(1, 1), (0, 1), (1, 0)],
        "1.0",
        "0.0",
        (0.33, 0.5, 0.0, 0.67),
    ),
    "int-column-other-text": (
        "pred int, label int",
        [(1, 1), (0, 1)],
        "1.5",
        "abc",
        (0.5, math.nan, math.nan, 0.0),
    ),
    # Numbers that no value of the column is, though as doubles they meet one.
    "int-column-label-beyond-every-long": (
        "pred int, label int",
        [(1, 1), (0, 0)],
        "9223372036854775808",
        "0",
        (1.0, math.nan, 1.0, 0.0),
    ),
    "long-column-label-beyond-every-long": (
        "pred bigint, label bigint",
        [(2**63 - 1, 2**63 - 1), (0, 0)],
        "9223372036854775808",
        "9223372036854775807",
        (1.0, math.nan, 1.0, 0.0),
    ),
    "long-column-label-between-doubles": (
        "pred bigint, label bigint",
        [(2**53, 2**53), (2**53 + 1, 0)],
        "9007199254740993.0",
        " 9.007199254740992E15 ",
        (0.5, math.nan, 1.0, 0.5),
    ),
    "decimal-column-label-beyond-doubles": (
        "pred decimal(38,0), label decimal(38,0)",
        [(Decimal(10**37), Decimal(10**37)), (Decimal(10**37 + 1), Decimal(10**37 + 1))],
        "10000000000000000000000000000000000001",
        "1e38",
        (1.0, 1.0, math.nan, 0.5),
    ),
    "decimal-column-fraction-labels": (
        "pred decimal(5,2), label decimal(5,2)",
        [(Decimal("1.50"), Decimal("1.50")), (Decimal("0.00"), Decimal("1.50"))],
        "1.5",
        "0.001",
        (0.5, 0.5, math.nan, 0.5),
    ),
    "int-column-bool-labels": (
        "pred int, label int",
        [(1, 1), (0, 1), (1, 0)],
        True,
        False,
        (0.33, 0.5, 0.0, 0.67),
    ),
    "double-column-int-labels": (
        "pred double, label double",
        [(1.0, 1.0), (0.0, 0.0)],
        1,
        0,
        (1.0, 1.0, 1.0, 0.5),
    ),
    "text-column-number-labels": (
        "pred string, label string",
        [("1", "1"), ("1.0", "1"), ("1.5", "1"), ("abc", "0"), ("0", "0")],
        1,
        0.0,
        (0.4, 0.33, 0.5, 0.4),
    ),
    "bool-column-text-labels": (
        "pred boolean, label boolean",
        [(True, True), (False, True)],
        "true",
        "F",
        (0.5, 0.5, math.nan, 0.5),
    ),
    # Spark reads the texts "1" and "0" as true and false, not as text that equals nothing.
    "bool-column-digit-labels": (
        "pred boolean, label boolean",
        [(True, True), (False, True), (True, True), (False, False), (True, False)],
        "1",
        "0",
        (0.6, 0.67, 0.5, 0.6),
    ),
    "text-prediction-int-label": (
        "pred string, label int",
        [("1", 1), ("1.0", 1), ("x", 0), ("0", 0)],
        1,
        0,
        (0.75, 1.0, 0.5, 0.5),
    ),
    "bool-prediction-int-label": (
        "pred boolean, label int",
        [(True, 1), (False, 1), (False, 0)],
        1,
        0,
        (0.67, 0.5, 1.0, 0.33),
    ),
}


@pytest.mark.parametrize(
    "types, rows, positive, negative, expected", MIXED_TYPES.values(), ids=MIXED_TYPES.keys()
)
def test_comparisons_across_types_do_not_depend_on_ansi(
    spark_session, ansi, types, rows, positive, negative, expected
):
    result = all_four(predictions(spark_session, rows, types), positive=positive, negative=negative)

    assert [None if is_nan(v) else v for v in result] == [None if is_nan(v) else v for v in expected]


@pytest.mark.parametrize(
    "call",
    [
        lambda df: spark_accuracy("pred", "label", df),
        lambda df: spark_true_pos_rate("pred", "label", "1", df),
        lambda df: spark_true_neg_rate("pred", "label", 0, df),
        lambda df: spark_demographic_parity("pred", 1, df),
        lambda df: spark_equal_opportunity("pred", "label", 1, df),
    ],
    ids=["accuracy", "true_pos_rate", "true_neg_rate", "demographic_parity", "equal_opportunity"],
)
def test_each_metric_runs_one_job(spark_session, count_jobs, call):
    df = predictions(spark_session, [(1, 1), (0, 1), (1, 0)])

    with count_jobs() as jobs:
        call(df)

    assert jobs.count == 1


@pytest.mark.parametrize("other", [pd.DataFrame({"pred": [1], "label": [1]}), None], ids=["pandas", "none"])
@pytest.mark.parametrize(
    "call",
    [
        lambda df: spark_accuracy("pred", "label", df),
        lambda df: spark_true_pos_rate("pred", "label", 1, df),
        lambda df: spark_true_neg_rate("pred", "label", 0, df),
        lambda df: spark_demographic_parity("pred", 1, df),
        lambda df: spark_equal_odds_tpr("pred", "label", 1, df),
        lambda df: spark_equal_odds_tnr("pred", "label", 0, df),
        lambda df: spark_equal_opportunity("pred", "label", 1, df),
        lambda df: spark_metric_diff(spark_accuracy, "pred", "label", "label", df, 1, 0, 1, 0),
    ],
    ids=[
        "accuracy",
        "true_pos_rate",
        "true_neg_rate",
        "demographic_parity",
        "equal_odds_tpr",
        "equal_odds_tnr",
        "equal_opportunity",
        "metric_diff",
    ],
)
def test_metrics_refuse_what_is_not_a_spark_frame(call, other):
    with pytest.raises(TypeError, match=r"^data must be a pyspark\.sql\.DataFrame"):
        call(other)


def test_fairness_metrics_are_the_rates(spark_session, monkeypatch):
    df = predictions(spark_session, [(1, 1), (0, 1), (1, 1), (0, 0), (1, 0)])

    assert spark_equal_odds_tpr("pred", "label", 1, df, protected="p") == spark_true_pos_rate(
        "pred", "label", 1, df
    )
    assert spark_equal_opportunity("pred", "label", 1, df) == 0.67
    assert spark_equal_odds_tnr("pred", "label", 0, df, protected="p") == spark_true_neg_rate(
        "pred", "label", 0, df
    )

    # They call the rates through the module's names, with the four arguments only.
    calls = []
    monkeypatch.setattr(metrics, "spark_true_pos_rate", lambda **kwargs: calls.append(kwargs) or 0.25)
    monkeypatch.setattr(metrics, "spark_true_neg_rate", lambda **kwargs: calls.append(kwargs) or 0.75)

    assert spark_equal_odds_tpr("p", "l", 1, df, extra=True) == 0.25
    assert spark_equal_opportunity("p", "l", 1, df) == 0.25
    assert spark_equal_odds_tnr("p", "l", 0, df, extra=True) == 0.75
    assert calls == [
        {"pred": "p", "label": "l", "positive_outcome_label": 1, "data": df},
        {"pred": "p", "label": "l", "positive_outcome_label": 1, "data": df},
        {"pred": "p", "label": "l", "negative_outcome_label": 0, "data": df},
    ]


def test_individual_fairness_is_not_implemented(spark_session):
    with pytest.raises(
        NotImplementedError, match="^Individual fairness not implemented for spark datasets.$"
    ):
        spark_individual_fairness(None, "pred", 1, 2, label="label")


GROUP = "gro up"


class GroupMetric:
    """A host metric whose value depends on the groups in its data, recording its calls."""

    def __init__(self, values, name="stand_in"):
        self.__name__ = name
        self.values = values
        self.calls = []

    def __call__(self, data, **kwargs):
        groups = sorted({row[0] for row in data.select(F.col(f"`{GROUP}`")).collect()})
        self.calls.append((groups, kwargs))
        return {self.__name__: self.values[tuple(groups)]}


@pytest.fixture
def grouped(spark_session):
    return spark_session.createDataFrame(
        [(1, 1, "a"), (0, 1, "b"), (1, 0, "c"), (1, 1, None), (0, 0, "a")],
        f"pred int, label int, `{GROUP}` string",
    )


def test_metric_difference_is_privileged_minus_unprivileged(grouped):
    metric = GroupMetric({("a",): 0.8, ("b",): 0.6})

    result = spark_metric_diff(metric, "pred", "label", GROUP, grouped, "a", "b", "1", "0", "extra", more=1)

    assert result == 0.20000000000000007
    labels = {"pred": "pred", "label": "label", "positive_outcome_label": "1", "negative_outcome_label": "0"}
    assert metric.calls == [(["a"], labels), (["b"], labels)]


@pytest.mark.parametrize(
    "privileged, unprivileged, groups",
    [(["a", "c"], "b", ("a", "c")), ({"c"}, ["b"], ("c",)), ("a", ["a", "b"], ("a",))],
)
def test_metric_difference_groups_by_value_or_list(grouped, privileged, unprivileged, groups):
    metric = GroupMetric({groups: 1.0, ("b",): 0.25, ("a", "b"): 0.5})

    result = spark_metric_diff(metric, "pred", "label", GROUP, grouped, privileged, unprivileged, "1", "0")

    assert result == 1.0 - metric.values[tuple(metric.calls[1][0])]


@pytest.mark.parametrize("unprivileged_value", [0, 0.0])
def test_metric_difference_from_a_zero_unprivileged_value_is_the_privileged_value(
    grouped, unprivileged_value
):
    metric = GroupMetric({("a",): 0.5, ("b",): unprivileged_value})

    assert spark_metric_diff(metric, "pred", "label", GROUP, grouped, "a", "b", "1", "0") == 0.5


def test_metric_difference_with_a_nan_unprivileged_value_is_nan(grouped):
    metric = GroupMetric({("a",): 0.5, ("b",): math.nan})

    assert math.isnan(spark_metric_diff(metric, "pred", "label", GROUP, grouped, "a", "b", "1", "0"))


@pytest.fixture
def rated(spark_session):
    """Groups by true positive rate: a 2 of 3 (0.67), b 0 of 2, c without a positive label (NaN),
    d 1 of 1."""
    rows = [(1, 1, "a"), (1, 1, "a"), (0, 1, "a"), (0, 1, "b"), (0, 1, "b"), (1, 0, "c"), (1, 1, "d")]
    return spark_session.createDataFrame(rows, "pred int, label int, group string").repartition(3)


def tpr(data, pred, label, positive_outcome_label, **kwargs):
    return {"tpr": spark_true_pos_rate(pred, label, positive_outcome_label, data)}


@pytest.mark.parametrize(
    "privileged, unprivileged, expected",
    [
        ("a", "b", 0.67),  # the unprivileged group's 0 is the widest disparity, not a gap
        ("b", "a", -0.67),
        ("b", "b", 0.0),
        ("d", "a", 1.0 - 0.67),
        ("a", "c", math.nan),
        ("c", "b", math.nan),
    ],
)
def test_metric_difference_of_true_positive_rates(rated, ansi, privileged, unprivileged, expected):
    result = spark_metric_diff(tpr, "pred", "label", "group", rated, privileged, unprivileged, 1, 0)

    if math.isnan(expected):
        assert is_nan(result)
    else:
        assert result == expected


def test_counterfactual_individual_fairness_is_nan_without_calling_the_metric():
    metric = GroupMetric({}, name="individual_fairness_cf")

    assert math.isnan(spark_metric_diff(metric, "pred", "label", GROUP, None, "a", "b", "1", "0"))
    assert metric.calls == []


def test_metric_difference_of_a_registered_metric(spark_session, ansi):
    df = spark_session.createDataFrame(
        [(1, 1, 1), (0, 1, 1), (1, 1, 0), (1, 1, 0)], "pred int, label int, group int"
    )

    def accuracy(data, pred, label, **kwargs):
        return {"accuracy": spark_accuracy(pred, label, data)}

    # The protected values come as text from the host's bias parameters.
    assert spark_metric_diff(accuracy, "pred", "label", "group", df, "1", ["0.0"], "1", "0") == 0.5 - 1.0


def test_the_nine_metrics_are_registered_once_in_order():
    names = [name for name, data_type in registrations() if name in METRIC_NAMES]

    assert names == METRIC_NAMES
    assert all(data_type is DataFrame for name, data_type in registrations() if name in METRIC_NAMES)


def test_module_docstring():
    assert metrics.__doc__ == "\nMetric calculations for spark dataframes\n\n"


# Labels of every kind against columns of every kind: one answer with ANSI mode on
# and off, over several partitions, in one Spark job. A label is compared in one kind
# of value that both sides hold exactly; a text that the column's type cannot hold
# equals no value.
LABELS = {
    # numpy scalars count as the Python values they stand for.
    "numpy-bool-int-column": ("int", [1, 0], np.True_, 0.5),
    "numpy-int-int-column": ("int", [1, 0], np.int64(1), 0.5),
    "numpy-float-int-column": ("int", [1, 0], np.float64(1.0), 0.5),
    "numpy-text-int-column": ("int", [1, 0], np.str_("1.0"), 0.5),
    "numpy-float-decimal-column": ("decimal(5,2)", [Decimal("0.10"), Decimal("0.20")], np.float64(0.1), 0.5),
    "numpy-day-date-column": (
        "date",
        [dt.date(2020, 1, 1), dt.date(2020, 1, 2)],
        np.datetime64("2020-01-02"),
        0.5,
    ),
    "numpy-second-timestamp-column": (
        "timestamp",
        [dt.datetime(2020, 1, 1), dt.datetime(2020, 1, 2)],
        np.datetime64("2020-01-02T00:00:00"),
        0.5,
    ),
    "numpy-whole-nanoseconds-timestamp-column": (
        "timestamp",
        [dt.datetime(2020, 1, 1), dt.datetime(2020, 1, 2)],
        np.datetime64("2020-01-02T00:00:00.000000000"),
        0.5,
    ),
    # datetime64 values that no date or datetime holds equal nothing.
    "numpy-nanosecond-timestamp-column": (
        "timestamp",
        [dt.datetime(2020, 1, 1), dt.datetime(2020, 1, 2)],
        np.datetime64("2020-01-02T00:00:00.000000001"),
        0.0,
    ),
    "numpy-nat-date-column": ("date", [dt.date(2020, 1, 1), None], np.datetime64("NaT", "D"), 0.0),
    "numpy-year-10000-long-column": ("bigint", [2932897, 0], np.datetime64("10000-01-01"), 0.0),
    # Texts against dates and timestamps are read as those.
    "garbage-date": ("date", [dt.date(2020, 1, 1), dt.date(2020, 1, 2)], "garbage", 0.0),
    "text-date": ("date", [dt.date(2020, 1, 1), dt.date(2020, 1, 2)], " 2020-01-02 ", 0.5),
    "garbage-timestamp": ("timestamp", [dt.datetime(2020, 1, 1), dt.datetime(2020, 1, 2)], "garbage", 0.0),
    "text-timestamp": (
        "timestamp",
        [dt.datetime(2020, 1, 1), dt.datetime(2020, 1, 2)],
        "2020-01-01 00:00:00",
        0.5,
    ),
    "date-text-column": ("string", ["x", "2020-01-01", "2020-01-02"], dt.date(2020, 1, 1), 0.33),
    # Integers beyond the long range: no value of an integral column, as their texts.
    "int-beyond-longs-long-column": ("bigint", [2**63 - 1, 0], 2**63, 0.0),
    "int-below-longs-long-column": ("bigint", [-(2**63), 0], -(2**63) - 1, 0.0),
    "text-beyond-longs-long-column": ("bigint", [2**63 - 1, 0], "9223372036854775808", 0.0),
    "int-beyond-longs-decimal-column": ("decimal(38,0)", [Decimal(2**63), Decimal(0)], 2**63, 0.5),
    # Against a double column a number reads as the nearest double, as its text does.
    "int-beyond-longs-double-column": ("double", [2.0**63, 0.0], 2**63, 0.5),
    # An integer or a decimal meets a double where the double's shortest decimal form or its exact
    # value is it.
    "int-beyond-doubles-double-column": ("double", [math.inf, 0.0], 10**400, 0.0),
    "int-between-doubles-double-column": ("double", [2.0**53, 0.0], 2**53 + 1, 0.0),
    "decimal-double-column": ("double", [0.1, 0.2], Decimal("0.1"), 0.5),
    "decimal-of-17-places-double-column": ("double", [0.1, 0.2], Decimal("0.10000000000000001"), 0.0),
    "int-of-shortest-form-double-column": ("double", [1e37, 1e23], 10**37, 0.5),
    "decimal-of-shortest-form-double-column": ("double", [1e37, 1e23], Decimal("1E+23"), 0.5),
    "decimal-of-many-places-double-column": ("double", [0.1, 0.2], Decimal("0.1" + "0" * 38 + "1"), 0.0),
    "decimal-beyond-doubles-double-column": ("double", [math.inf, 0.0], Decimal("1e1000000"), 0.0),
    "decimal-nan-double-column": ("double", [math.nan, 0.0], Decimal("sNaN"), 0.5),
    "text-beyond-longs-double-column": ("double", [1e20, 0.0], "100000000000000000000", 0.5),
    "long-digits-beyond-longs-double-column": ("double", [1e19, 0.0], "9999999999999999999", 0.5),
    "many-digits-double-column": ("double", [1e20, 0.0], "1" * 5000, 0.0),
    "text-double-column": ("double", [0.1, 0.2], "0.1", 0.5),
    # Any other text as Spark reads it as a double, as a text column is read against a double one.
    "nan-text-double-column": ("double", [math.nan, 0.0], "NaN", 0.5),
    "infinity-text-double-column": ("double", [-math.inf, 0.0], " -Infinity ", 0.5),
    "java-double-text-double-column": ("double", [1.0, 0.0], "1d", 0.5),
    "nan-text-int-column": ("int", [1, 0], "NaN", 0.0),
    # Exact numbers: a float by its shortest decimal form, against longs of many digits.
    "float-between-longs": ("bigint", [2**53 + 1, 2**53], float(2**53), 0.5),
    # The double 2**63 stands for its exact value too, beside its shortest form 9223372036854776000.
    "float-of-exact-value-decimal-column": ("decimal(38,0)", [Decimal(2**63), Decimal(0)], 2.0**63, 0.5),
    "float-of-shortest-form-decimal-column": ("decimal(38,0)", [Decimal(10**37), Decimal(0)], 1e37, 0.5),
    # The double 2**60 is 1152921504606846976, though Java's text for it reads 1152921504606846980.
    "int-of-exact-value-double-column": ("double", [2.0**60, 0.0], 2**60, 0.5),
    "int-of-java-text-double-column": ("double", [2.0**60, 0.0], 1152921504606846980, 0.0),
    "float-of-exact-value-decimal-of-places-column": (
        "decimal(38,18)",
        [Decimal(2**60), Decimal(0)],
        2.0**60,
        0.5,
    ),
    "float-fraction-long-column": ("bigint", [1, 2], 1.5, 0.0),
    "int-text-column-between-doubles": ("string", ["9007199254740992", "9007199254740993"], 2**53 + 1, 0.5),
    "int-text-column": (
        "string",
        ["1", "1.0", " +1. ", "1e0", "10e-1", "1.5", "x", "1.0000000000000000000000000001", None],
        1,
        0.56,
    ),
    "zero-text-column": ("string", ["0", "-0.0", "0e99999999999", "1", "x"], 0, 0.6),
    "decimal-label-text-column": ("string", ["1.25", "1.250", "1.2500001", "125e-2"], Decimal("1.25"), 0.75),
    # Decimals that no Spark decimal holds equal no text; none is rounded to one that does.
    "decimal-of-39-places-text-column": ("string", ["0", "1e-39"], Decimal("1E-39"), 0.0),
    "decimal-of-many-digits-text-column": ("string", ["0.1", "x"], Decimal("0.1" + "0" * 38 + "1"), 0.0),
    "decimal-beyond-every-type-text-column": ("string", ["1", "x"], Decimal("1e1000000"), 0.0),
    # Spark reads only ASCII digits as numbers.
    "arabic-indic-digit-int-column": ("int", [1, 0], "\u0661", 0.0),
    "no-break-space-int-column": ("int", [1, 0], "\u00a01", 0.0),
    "number-beyond-doubles-boolean-column": ("boolean", [True, False], 10**400, 0.0),
    "one-boolean-column": ("boolean", [True, False], Decimal("1.0"), 0.5),
}


@pytest.mark.parametrize("type_name, values, label, expected", LABELS.values(), ids=LABELS.keys())
def test_labels_compare_exactly_in_one_kind_whatever_the_ansi_mode(
    spark_session, ansi, count_jobs, type_name, values, label, expected
):
    df = spark_session.createDataFrame([(v,) for v in values], f"pred {type_name}").repartition(3)

    with count_jobs() as jobs:
        assert spark_demographic_parity("pred", label, df) == expected

    assert jobs.count == 1


@pytest.mark.parametrize(
    "type_name, label",
    [("int", "1e1000000"), ("bigint", "-1e1000000"), ("decimal(10,2)", "1e1000000000")],
)
def test_a_label_of_a_huge_exponent_is_judged_by_its_magnitude(spark_session, type_name, label):
    df = spark_session.createDataFrame([(1,), (0,)], "pred int").select(F.col("pred").cast(type_name))

    started = time.monotonic()
    assert spark_demographic_parity("pred", label, df) == 0.0
    assert time.monotonic() - started < 10


# Column pairs: the same rule, each row a prediction and its label.
PAIRS = {
    "text-long": (
        "pred string, label bigint",
        [("9007199254740993", 2**53), ("1", 1), ("1.5", 2), ("x", 0), (None, 0)],
        0.2,
    ),
    "text-long-forms": (
        "pred string, label bigint",
        [("0" * 45 + "1", 1), (".5e1", 5), ("5.", 5), (".5", 0), ("1" + "0" * 39, 0)],
        0.6,
    ),
    "long-text": ("pred bigint, label string", [(2**53, "9007199254740993"), (1, "1.0")], 0.5),
    "text-decimal-of-38-digits": (
        "pred string, label decimal(38,0)",
        [("100000000000000000001", Decimal(10**20)), ("100000000000000000000.0", Decimal(10**20))],
        0.5,
    ),
    # Spark's own cast of text to a decimal rounds 1.505 to 1.51.
    "text-decimal-places": (
        "pred string, label decimal(5,2)",
        [
            ("1.5", Decimal("1.50")),
            ("1.505", Decimal("1.51")),
            ("1.50e0", Decimal("1.50")),
            ("0.015e2", Decimal("1.50")),
        ],
        0.75,
    ),
    "text-decimal-too-large": (
        "pred string, label decimal(5,2)",
        [("1e3", Decimal("1.00")), ("1e40", Decimal(0))],
        0.0,
    ),
    "long-double": (
        "pred bigint, label double",
        [(2**53 + 1, 2.0**53), (1, 1.0), (2, 2.5), (3, 3.0), (2**63 - 1, 2.0**63)],
        0.4,
    ),
    "double-long": ("pred double, label bigint", [(2.0**53, 2**53 + 1), (1.0, 1)], 0.5),
    # Ordinary numbers keep meeting as they did.
    "int-double": ("pred int, label double", [(1, 1.0), (2, 2.0), (3, 3.5)], 0.67),
    "decimal-double": (
        "pred decimal(5,2), label double",
        [
            (Decimal("0.10"), 0.1),
            (Decimal("0.30"), 0.1 + 0.2),
            (Decimal("2.50"), 2.5),
            (Decimal("1.00"), math.nan),
        ],
        0.5,
    ),
    "decimal-of-38-digits-double": (
        "pred decimal(38,0), label double",
        [(Decimal(2**53 + 1), 2.0**53), (Decimal(10**20), 1e20), (Decimal(1), 1e300)],
        0.33,
    ),
    # An integer-valued double meets a decimal as the integer it holds, exactly, not as Spark
    # reads it through Java's text for it (1152921504606846980 for the double 2**60).
    "whole-decimal-integer-valued-double": (
        "pred decimal(20,0), label double",
        [
            (Decimal(2**60), 2.0**60),
            (Decimal(1152921504606846980), 2.0**60),
            (Decimal(-(2**60)), -(2.0**60)),
            (Decimal(2**63), 2.0**63),
            (Decimal(2**64 + 2**12), 2.0**64 + 2**12),
            (Decimal(2**64 + 2**12 + 1), 2.0**64 + 2**12),
        ],
        0.67,
    ),
    "decimal-of-places-integer-valued-double": (
        "pred decimal(38,18), label double",
        [
            (Decimal(2**60), 2.0**60),
            (Decimal(2**60) + Decimal("0.5"), 2.0**60),
            (Decimal(-(2**59)), -(2.0**59)),
            (Decimal(10**19), 1e19),
        ],
        0.75,
    ),
    # The double nearest 10**38 is 99999999999999997748809823456034029568, which Spark reads as 10**38.
    "decimal-of-38-digits-largest-integer-valued-doubles": (
        "pred double, label decimal(38,0)",
        [
            (1e38, Decimal(99999999999999997748809823456034029568)),
            (1e38, Decimal(10**38 - 1)),
            (-1e38, Decimal(-99999999999999997748809823456034029568)),
            (1e37, Decimal(10**37)),
            (1e37, Decimal(9999999999999999538762658202121142272)),
        ],
        0.6,
    ),
    "decimal-integer-valued-float": (
        "pred decimal(20,0), label float",
        [
            (Decimal(2**60), 2.0**60),
            (Decimal(16777217), 16777216.0),
            (Decimal(2**40 + 2**20), 2.0**40 + 2**20),
        ],
        0.67,
    ),
    "decimal-boolean": (
        "pred decimal(38,20), label boolean",
        [(Decimal("1.00000000000000000001"), True), (Decimal(1), True), (Decimal(0), False)],
        0.67,
    ),
    "text-date": (
        "pred string, label date",
        [("garbage", dt.date(2020, 1, 1)), ("2020-01-01", dt.date(2020, 1, 1)), ("2020-01-01", None)],
        0.33,
    ),
    "timestamp-text": (
        "pred timestamp, label string",
        [(dt.datetime(2020, 1, 1), "garbage"), (dt.datetime(2020, 1, 1), "2020-01-01 00:00:00")],
        0.5,
    ),
}


@pytest.mark.parametrize("types, rows, expected", PAIRS.values(), ids=PAIRS.keys())
def test_column_pairs_compare_exactly_in_one_kind_whatever_the_ansi_mode(
    spark_session, ansi, count_jobs, types, rows, expected
):
    df = spark_session.createDataFrame(rows, types).repartition(3)

    with count_jobs() as jobs:
        assert spark_accuracy("pred", "label", df) == expected

    assert jobs.count == 1


def test_rates_filter_and_compare_by_the_same_rule(spark_session, ansi):
    # The label filter and the pair comparison both meet the text exactly.
    df = spark_session.createDataFrame(
        [("9007199254740993", 2**53), ("9007199254740992", 2**53), ("1", 1), ("garbage", 0)],
        "pred string, label bigint",
    ).repartition(3)

    assert spark_true_pos_rate("pred", "label", np.int64(2**53), df) == 0.5
    assert spark_true_neg_rate("pred", "label", "0", df) == 0.0
    assert math.isnan(spark_true_pos_rate("pred", "label", 2**63, df))
