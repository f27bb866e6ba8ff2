"""
Metric calculations for spark dataframes

"""

import math
from typing import Any, Callable, List, Mapping, NoReturn, Set, Union, cast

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

# An outcome label: a value of the label (or prediction) column, as text, number or boolean.
Label = Union[str, int, float, bool]
# A group of the protected column: one value of it, or a list or set of values.
Group = Union[Label, List[Any], Set[Any]]


def _is_number(value: Any) -> bool:
    return isinstance(value, numbers.Number) and not isinstance(value, (bool, complex))


def _try_cast(name: str, type_name: str) -> Column:
    """The column read as ``type_name``, null where it does not read as one."""
    if hasattr(Column, "try_cast"):
        # pyspark 3.5's annotations know no try_cast.
        return cast(Any, column(name)).try_cast(type_name)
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
def spark_accuracy(pred: str, label: str, data: SparkDataframe, **kwargs: Any) -> float:
    """The share of the rows whose prediction equals their label.

    A row whose prediction or label is null counts as a miss. Registered with
    ``morvik`` as the calculation "accuracy".

    The host calls it with the inputs that a dataset's
    ``get_metric_calculation_params`` gives: its validation segment and the
    prediction and target column names. Values are compared alike whatever the
    ANSI setting: a text compared with a number is read as a number, a text
    compared with a boolean as a boolean.

    Parameters
    ----------
    pred, label : str
        The names of the prediction and the label column.
    data : pyspark.sql.DataFrame
        The rows.
    **kwargs
        Accepted and ignored.

    Returns
    -------
    float
        The share, rounded to two decimal places (``round(share, 2)``), or NaN
        when there are no rows to take it over.

    Raises
    ------
    TypeError
        If ``data`` is not a Spark DataFrame.
    """
    require_dataframe(data, "data")
    return _share(data, _equals_column(data, pred, label))


def _outcome_rate(pred: str, label: str, outcome_label: Any, data: SparkDataframe) -> float:
    """Among the rows whose label is ``outcome_label``, the share whose prediction equals their label."""
    require_dataframe(data, "data")
    outcome_data = data.filter(_equals_value(data, label, outcome_label))
    return _share(outcome_data, _equals_column(outcome_data, pred, label))


@proxy_calculation_for_type("true_pos_rate", SparkDataframe)
def spark_true_pos_rate(
    pred: str, label: str, positive_outcome_label: Label, data: SparkDataframe, **kwargs: Any
) -> float:
    """The true positive rate: among the rows labelled ``positive_outcome_label``, the share
    whose prediction equals their label.

    A null prediction counts as a miss; rows with a null label are left out.
    Registered with ``morvik`` as the calculation "true_pos_rate".

    The host calls it with the inputs that a dataset's
    ``get_metric_calculation_params`` gives: its validation segment and the
    prediction and target column names. Values are compared alike whatever the
    ANSI setting: a text compared with a number is read as a number, a text
    compared with a boolean as a boolean.

    Parameters
    ----------
    pred, label : str
        The names of the prediction and the label column.
    positive_outcome_label : str, int, float or bool
        The label value of the positive outcome.
    data : pyspark.sql.DataFrame
        The rows.
    **kwargs
        Accepted and ignored.

    Returns
    -------
    float
        The share, rounded to two decimal places (``round(share, 2)``), or NaN
        when there are no rows to take it over.

    Raises
    ------
    TypeError
        If ``data`` is not a Spark DataFrame.
    """
    return _outcome_rate(pred, label, positive_outcome_label, data)


@proxy_calculation_for_type("true_neg_rate", SparkDataframe)
def spark_true_neg_rate(
    pred: str, label: str, negative_outcome_label: Label, data: SparkDataframe, **kwargs: Any
) -> float:
    """The true negative rate: among the rows labelled ``negative_outcome_label``, the share
    whose prediction equals their label.

    A null prediction counts as a miss; rows with a null label are left out.
    Registered with ``morvik`` as the calculation "true_neg_rate".

    The host calls it with the inputs that a dataset's
    ``get_metric_calculation_params`` gives: its validation segment and the
    prediction and target column names. Values are compared alike whatever the
    ANSI setting: a text compared with a number is read as a number, a text
    compared with a boolean as a boolean.

    Parameters
    ----------
    pred, label : str
        The names of the prediction and the label column.
    negative_outcome_label : str, int, float or bool
        The label value of the negative outcome.
    data : pyspark.sql.DataFrame
        The rows.
    **kwargs
        Accepted and ignored.

    Returns
    -------
    float
        The share, rounded to two decimal places (``round(share, 2)``), or NaN
        when there are no rows to take it over.

    Raises
    ------
    TypeError
        If ``data`` is not a Spark DataFrame.
    """
    return _outcome_rate(pred, label, negative_outcome_label, data)


@proxy_calculation_for_type("demographic_parity", SparkDataframe)
def spark_demographic_parity(
    pred: str, positive_outcome_label: Any, data: SparkDataframe, **kwargs: Any
) -> float:
    """Demographic parity: the share of all rows predicted ``positive_outcome_label``.

    A null prediction counts as not positive. Registered with ``morvik`` as the
    calculation "demographic_parity".

    The host calls it with the inputs that a dataset's
    ``get_metric_calculation_params`` gives: its validation segment and the
    prediction and target column names. Values are compared alike whatever the
    ANSI setting: a text compared with a number is read as a number, a text
    compared with a boolean as a boolean.

    Parameters
    ----------
    pred : str
        The name of the prediction column.
    positive_outcome_label : str, int, float or bool
        The prediction value of the positive outcome.
    data : pyspark.sql.DataFrame
        The rows.
    **kwargs
        Accepted and ignored.

    Returns
    -------
    float
        The share, rounded to two decimal places (``round(share, 2)``), or NaN
        when there are no rows to take it over.

    Raises
    ------
    TypeError
        If ``data`` is not a Spark DataFrame.
    """
    require_dataframe(data, "data")
    return _share(data, _equals_value(data, pred, positive_outcome_label))


@proxy_calculation_for_type("equal_odds_tpr", SparkDataframe)
def spark_equal_odds_tpr(
    pred: str, label: str, positive_outcome_label: Any, data: SparkDataframe, **kwargs: Any
) -> float:
    """Equal odds, true positive side: ``spark_true_pos_rate`` of the same arguments.

    Registered with ``morvik`` as the calculation "equal_odds_tpr"; further
    keywords are accepted and not passed on. See ``spark_true_pos_rate``.
    """
    return spark_true_pos_rate(
        pred=pred, label=label, positive_outcome_label=positive_outcome_label, data=data
    )


@proxy_calculation_for_type("equal_odds_tnr", SparkDataframe)
def spark_equal_odds_tnr(
    pred: str, label: str, negative_outcome_label: Any, data: SparkDataframe, **kwargs: Any
) -> float:
    """Equal odds, true negative side: ``spark_true_neg_rate`` of the same arguments.

    Registered with ``morvik`` as the calculation "equal_odds_tnr"; further
    keywords are accepted and not passed on. See ``spark_true_neg_rate``.
    """
    return spark_true_neg_rate(
        pred=pred, label=label, negative_outcome_label=negative_outcome_label, data=data
    )


@proxy_calculation_for_type("equal_opportunity", SparkDataframe)
def spark_equal_opportunity(
    pred: str, label: str, positive_outcome_label: Any, data: SparkDataframe, **kwargs: Any
) -> float:
    """Equal opportunity: ``spark_true_pos_rate`` of the same arguments.

    Registered with ``morvik`` as the calculation "equal_opportunity"; further
    keywords are accepted and not passed on. See ``spark_true_pos_rate``.
    """
    return spark_true_pos_rate(
        pred=pred, label=label, positive_outcome_label=positive_outcome_label, data=data
    )


@proxy_calculation_for_type("individual_fairness", SparkDataframe)
def spark_individual_fairness(data: SparkDataframe, pred: str, *args: Any, **kwargs: Any) -> NoReturn:
    """Individual fairness, which Spark data does not support.

    Registered with ``morvik`` as the calculation "individual_fairness".

    Raises
    ------
    NotImplementedError
        Always, whatever the arguments.
    """
    raise NotImplementedError("Individual fairness not implemented for spark datasets.")


@proxy_calculation_for_type("metric_diff", SparkDataframe)
def spark_metric_diff(
    metric: Callable[..., Mapping[str, Any]],
    pred: str,
    label: str,
    protected: str,
    data: SparkDataframe,
    privileged: Group,
    unprivileged: Group,
    positive_outcome_label: Label,
    negative_outcome_label: Label,
    *args: Any,
    **kwargs: Any,
) -> float:
    """The difference of a metric between the privileged and the unprivileged group.

    ``metric`` is called twice, by keyword (``data``, ``pred``, ``label``,
    ``positive_outcome_label``, ``negative_outcome_label``), with the rows whose
    ``protected`` value is in ``privileged`` and then with those in
    ``unprivileged``; it must return a mapping that holds its value under the
    metric's ``__name__``, ``{metric.__name__: value}``. Rows with a null protected
    value are in neither group. Registered with ``morvik`` as the calculation
    "metric_diff".

    Parameters
    ----------
    metric : callable
        The metric, returning ``{metric.__name__: value}``.
    pred, label, protected : str
        The names of the prediction, the label and the protected column.
    data : pyspark.sql.DataFrame
        The rows of both groups.
    privileged, unprivileged : value, or list or set of values
        The protected column's value (or values) of each group.
    positive_outcome_label, negative_outcome_label : str, int, float or bool
        Passed on to ``metric``.
    *args, **kwargs
        Accepted and not passed on.

    Returns
    -------
    float
        The privileged value minus the unprivileged one, not rounded; NaN when the
        unprivileged value is 0, or at once for a metric named
        "individual_fairness_cf".

    Examples
    --------
    >>> def accuracy(data, pred, label, **kwargs):
    ...     return {"accuracy": spark_accuracy(pred=pred, label=label, data=data)}
    >>> rows = [("a", 1, 1), ("a", 0, 0), ("b", 1, 0), ("b", 1, 1)]
    >>> df = spark.createDataFrame(rows, "group string, pred int, label int")
    >>> spark_metric_diff(accuracy, "pred", "label", "group", df, "a", "b", 1, 0)
    0.5
    """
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
