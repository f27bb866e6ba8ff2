"""
Metric calculations for spark dataframes

"""

import math
from typing import Any, Callable, List, Mapping, NoReturn, Set, Union

from morvik.calculation_handlers import proxy_calculation_for_type

# isort: split
# Module surface: these pyspark names stay bound under these exact names,
# whether or not the helpers below use them (they use F).
from pyspark.sql.dataframe import DataFrame as SparkDataframe
from pyspark.sql.functions import avg, col, lit  # noqa: F401
from pyspark.sql.functions import when as spark_when  # noqa: F401

# isort: split
from pyspark.sql import Column
from pyspark.sql import functions as F

from ._checks import require_dataframe
from ._comparison import equals_column, equals_value, is_in

# An outcome label: a value of the label (or prediction) column, as text, number or boolean.
Label = Union[str, int, float, bool]
# A group of the protected column: one value of it, or a list or set of values.
Group = Union[Label, List[Any], Set[Any]]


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
    ANSI setting, here (a column with a column) and in the metrics that compare a
    label with a column (the rates, demographic parity): a text compared with a
    number is read as a number, a text compared with a boolean as a boolean, and a
    text compared with a date or a timestamp as one; a text that does not read so
    equals nothing. Integral and
    decimal values are compared as exact numbers: with a text as the number it
    writes, with a float label or a double value as its shortest decimal form or
    its exact value (a float column's values as the doubles they widen to), and with
    a float or double column where each side, read in the other's type, is the
    other, a float or double that is an integer being read as that integer, exactly
    (the decimal(20,0) 2**60 equals the double 2**60). numpy scalars count as the
    Python values they stand for.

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
    return _share(data, equals_column(data, pred, label))


def _outcome_rate(pred: str, label: str, outcome_label: Any, data: SparkDataframe) -> float:
    """Among the rows whose label is ``outcome_label``, the share whose prediction equals their label."""
    require_dataframe(data, "data")
    outcome_data = data.filter(equals_value(data, label, outcome_label))
    return _share(outcome_data, equals_column(outcome_data, pred, label))


@proxy_calculation_for_type("true_pos_rate", SparkDataframe)
def spark_true_pos_rate(
    pred: str, label: str, positive_outcome_label: Label, data: SparkDataframe, **kwargs: Any
) -> float:
    """The true positive rate: among the rows labelled ``positive_outcome_label``, the share
    whose prediction equals their label.

    A null prediction counts as a miss; rows with a null label are left out.
    Registered with ``morvik`` as the calculation "true_pos_rate".

    The host calls it with the inputs that a dataset's
    ``get_metric_calculation_params`` gives. Labels and columns are compared as
    ``spark_accuracy`` compares them: alike whatever the ANSI setting, and
    integral and decimal values as exact numbers.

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

    Registered with ``morvik`` as the calculation "true_neg_rate". It is
    ``spark_true_pos_rate`` of the negative label: the same inputs, nulls,
    comparison of values, rounding, NaN for no rows and refusal of a ``data``
    that is not a Spark DataFrame.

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
    ``get_metric_calculation_params`` gives. Labels and columns are compared as
    ``spark_accuracy`` compares them: alike whatever the ANSI setting, and
    integral and decimal values as exact numbers.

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
    return _share(data, equals_value(data, pred, positive_outcome_label))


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
        The privileged value minus the unprivileged one, not rounded, a value of 0
        in either group included; NaN when a group's value is NaN, or at once for a
        metric named "individual_fairness_cf".

    Examples
    --------
    >>> from spark.metrics import spark_accuracy, spark_metric_diff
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
            data=data.filter(is_in(data, protected, group)),
            pred=pred,
            label=label,
            positive_outcome_label=positive_outcome_label,
            negative_outcome_label=negative_outcome_label,
        )[metric.__name__]

    res_priv = measured(privileged)
    res_unpriv = measured(unprivileged)
    # A group's value of 0 is a value like any other: the difference from it is the widest
    # disparity there is, not a gap in the data. NaN comes from a group's NaN alone.
    return res_priv - res_unpriv
