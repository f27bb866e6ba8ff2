"""
Metric calculations for spark dataframes

"""

import math
from typing import Any, Callable

from morvik.calculation_handlers import proxy_calculation_for_type

# isort: split
# Module surface: these pyspark names stay bound under these exact names,
# whether or not the helpers below use them (they use F and T).
from pyspark.sql.dataframe import DataFrame as SparkDataframe
from pyspark.sql.functions import avg, col, lit  # noqa: F401
from pyspark.sql.functions import when as spark_when  # noqa: F401

# isort: split
import numbers
import re
from decimal import Decimal, localcontext
from functools import reduce

from pyspark.sql import Column
from pyspark.sql import functions as F
from pyspark.sql import types as T

from ._checks import require_dataframe
from ._names import column, quote_identifier

# Spark compares a column with a value of another type by casting one to the
# other's type, and how it casts depends on the ANSI setting: with ANSI mode on,
# the text "1.0" compared with an integer column fails the query, with it off it
# is cast to 1 and "1.5" is cast to 1 as well. The comparisons below make those
# casts themselves, the same way under either setting: text compared with a
# number is read as a number, and text compared with a boolean as a boolean;
# text that reads as neither equals nothing. Booleans compared with numbers count
# as 1 and 0.
_NUMBER_TEXT = re.compile(r"\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*")
_INTEGER_TEXT = re.compile(r"\s*[+-]?\d+\s*")
# The texts Spark reads as booleans, trimmed and in any case.
_TRUE_TEXTS = {"t", "true", "y", "yes", "1"}
_FALSE_TEXTS = {"f", "false", "n", "no", "0"}
_LONG_RANGE = range(-(2**63), 2**63)


def _is_number(value: Any) -> bool:
    return isinstance(value, numbers.Number) and not isinstance(value, (bool, complex))


def _try_cast(name: str, type_name: str) -> Column:
    """The column read as ``type_name``, null where it does not read as one."""
    if hasattr(Column, "try_cast"):
        return column(name).try_cast(type_name)
    return F.expr(f"try_cast({quote_identifier(name)} AS {type_name})")


def _type_of(data: SparkDataframe, name: str) -> T.DataType:
    return data.select(column(name)).schema[0].dataType


def _equals_value(data: SparkDataframe, name: str, value: Any) -> Column:
    """Whether the column ``name`` of ``data`` equals the Python value ``value``."""
    data_type = _type_of(data, name)
    reference = column(name)
    if isinstance(data_type, T.NumericType):
        if isinstance(value, str):
            if isinstance(data_type, (T.IntegralType, T.DecimalType)) and _NUMBER_TEXT.fullmatch(value):
                # Compared as exact numbers: as doubles, a long or a decimal of many digits
                # would meet numbers it does not hold.
                return _equals_exact_number(reference, data_type, Decimal(value.strip()))
            if _INTEGER_TEXT.fullmatch(value) and int(value) in _LONG_RANGE:
                return reference == F.lit(int(value))
            if _NUMBER_TEXT.fullmatch(value):
                return reference == F.lit(float(value))
            return F.lit(False)
        if isinstance(value, bool):
            return reference == F.lit(int(value))
    elif isinstance(data_type, T.BooleanType):
        if isinstance(value, str):
            text = value.strip().lower()
            if text in _TRUE_TEXTS or text in _FALSE_TEXTS:
                return reference == F.lit(text in _TRUE_TEXTS)
            return F.lit(False)
        if _is_number(value):
            return reference.cast("double") == F.lit(float(value))
    elif isinstance(data_type, T.StringType):
        if isinstance(value, bool):
            return _try_cast(name, "boolean") == F.lit(value)
        if _is_number(value):
            return _try_cast(name, "double") == F.lit(float(value))
    return reference == F.lit(value)


def _equals_exact_number(reference: Column, data_type: T.DataType, number: Decimal) -> Column:
    """Whether the integral or decimal column equals ``number`` exactly: never where the
    column's type cannot hold the number (a fraction, or too many digits)."""
    if isinstance(data_type, T.IntegralType):
        if number != number.to_integral_value() or int(number) not in _LONG_RANGE:
            return F.lit(False)
        return reference == F.lit(int(number))
    assert isinstance(data_type, T.DecimalType)
    whole_digits = data_type.precision - data_type.scale
    if not number.is_zero() and number.adjusted() >= whole_digits:
        return F.lit(False)
    with localcontext() as exact:
        exact.prec = data_type.precision + 2
        held = number.quantize(Decimal(1).scaleb(-data_type.scale))
    if held != number:
        return F.lit(False)
    return reference == F.lit(held).cast(data_type)


def _equals_column(data: SparkDataframe, left: str, right: str) -> Column:
    """Whether the columns ``left`` and ``right`` of ``data`` hold equal values."""
    left_type, right_type = _type_of(data, left), _type_of(data, right)
    left_column, right_column = data[quote_identifier(left)], data[quote_identifier(right)]
    kinds = {type(left_type), type(right_type)}
    numeric = [isinstance(t, T.NumericType) for t in (left_type, right_type)]
    if any(numeric) and not all(numeric):
        other = right_type if numeric[0] else left_type
        if isinstance(other, T.StringType):
            if numeric[0]:
                return left_column.cast("double") == _try_cast(right, "double")
            return _try_cast(left, "double") == right_column.cast("double")
        if isinstance(other, T.BooleanType):
            return left_column.cast("double") == right_column.cast("double")
    elif kinds == {T.StringType, T.BooleanType}:
        if isinstance(left_type, T.StringType):
            return _try_cast(left, "boolean") == right_column
        return left_column == _try_cast(right, "boolean")
    return left_column == right_column


def _is_in(data: SparkDataframe, name: str, values: Any) -> Column:
    """Whether the column equals ``values``, or one of them if it is a list or a set."""
    members = list(values) if isinstance(values, (list, set)) else [values]
    if not members:
        return F.lit(False)
    return reduce(lambda either, other: either | other, [_equals_value(data, name, v) for v in members])


def _share(frame: SparkDataframe, condition: Column) -> float:
    """The share of the rows of ``frame`` on which ``condition`` holds, to 2 decimal places."""
    avg_row = frame.select(F.avg(F.when(condition, 1).otherwise(0))).first()
    if avg_row is None:
        return math.nan
    (avg_value,) = avg_row
    if avg_value is None:
        return math.nan
    return round(avg_value, 2)


@proxy_calculation_for_type("accuracy", SparkDataframe)
def spark_accuracy(pred: str, label: str, data: SparkDataframe, **kwargs):
    require_dataframe(data, "data")
    return _share(data, _equals_column(data, pred, label))


def _outcome_rate(pred: str, label: str, outcome_label: Any, data: SparkDataframe) -> float:
    """Among the rows whose label is ``outcome_label``, the share whose prediction equals their label."""
    require_dataframe(data, "data")
    outcome_data = data.filter(_equals_value(data, label, outcome_label))
    return _share(outcome_data, _equals_column(outcome_data, pred, label))


@proxy_calculation_for_type("true_pos_rate", SparkDataframe)
def spark_true_pos_rate(pred: str, label: str, positive_outcome_label: str, data: SparkDataframe, **kwargs):
    return _outcome_rate(pred, label, positive_outcome_label, data)


@proxy_calculation_for_type("true_neg_rate", SparkDataframe)
def spark_true_neg_rate(pred: str, label: str, negative_outcome_label: str, data: SparkDataframe, **kwargs):
    return _outcome_rate(pred, label, negative_outcome_label, data)


@proxy_calculation_for_type("demographic_parity", SparkDataframe)
def spark_demographic_parity(pred: str, positive_outcome_label: Any, data: SparkDataframe, **kwargs):
    require_dataframe(data, "data")
    return _share(data, _equals_value(data, pred, positive_outcome_label))


@proxy_calculation_for_type("equal_odds_tpr", SparkDataframe)
def spark_equal_odds_tpr(pred: str, label: str, positive_outcome_label: Any, data: SparkDataframe, **kwargs):
    return spark_true_pos_rate(
        pred=pred, label=label, positive_outcome_label=positive_outcome_label, data=data
    )


@proxy_calculation_for_type("equal_odds_tnr", SparkDataframe)
def spark_equal_odds_tnr(pred: str, label: str, negative_outcome_label: Any, data: SparkDataframe, **kwargs):
    return spark_true_neg_rate(
        pred=pred, label=label, negative_outcome_label=negative_outcome_label, data=data
    )


@proxy_calculation_for_type("equal_opportunity", SparkDataframe)
def spark_equal_opportunity(
    pred: str, label: str, positive_outcome_label: Any, data: SparkDataframe, **kwargs
) -> dict:
    return spark_true_pos_rate(
        pred=pred, label=label, positive_outcome_label=positive_outcome_label, data=data
    )


@proxy_calculation_for_type("individual_fairness", SparkDataframe)
def spark_individual_fairness(data, pred, *args, **kwargs):
    raise NotImplementedError("Individual fairness not implemented for spark datasets.")


@proxy_calculation_for_type("metric_diff", SparkDataframe)
def spark_metric_diff(
    metric: Callable,
    pred: str,
    label: str,
    protected: str,
    data: SparkDataframe,
    privileged: str,
    unprivileged: str,
    positive_outcome_label: str,
    negative_outcome_label: str,
    *args,
    **kwargs,
) -> float:
    if metric.__name__ == "individual_fairness_cf":
        return math.nan
    require_dataframe(data, "data")

    def measured(group: Any) -> Any:
        return metric(
            data=data.filter(_is_in(data, protected, group)),
            pred=pred,
            label=label,
            positive_outcome_label=positive_outcome_label,
            negative_outcome_label=negative_outcome_label,
        )[metric.__name__]

    res_priv = measured(privileged)
    res_unpriv = measured(unprivileged)
    if res_unpriv == 0:
        return math.nan
    return res_priv - res_unpriv
