"""The figures of a data profile: the rows, the rows that dropna keeps, the extremes and the
distinct values of each profiled column, and the profile records made of them."""

import calendar
import datetime
import math
import operator
from functools import reduce
from typing import Any, Dict, List, Optional, Sequence, Tuple, cast

from pyspark.sql import Column, Row
from pyspark.sql import functions as F
from pyspark.sql import types as T
from pyspark.sql.dataframe import DataFrame

from morvik.dataprofile import FeatureDataProfile, FeatureType
from spark._aggregates import distinct_counts
from spark._columns import is_floating, missing_as_null
from spark._names import column, quote_identifier
from spark._types import INTEGRAL_TYPES

from ._statistics import only_row


def kept_by_dropna(fields: Sequence[T.StructField]) -> Column:
    """True for a row that dropna keeps: no null, and no NaN in a float or double column."""
    return reduce(operator.and_, [missing_as_null(f).isNotNull() for f in fields], F.lit(True))


def _epoch_seconds(value: Any) -> Any:
    """A Date column's extreme as seconds since the epoch; a date stands for its midnight UTC."""
    if value is None:
        return None
    if isinstance(value, datetime.datetime):
        return value.timestamp()
    if isinstance(value, datetime.date):
        return float(calendar.timegm(value.timetuple()))
    # Neither a date nor a date-time (a text, a number): as Spark gives it.
    return value


def feature_profile(
    feature: str,
    atype: FeatureType,
    number_of_samples: int,
    rows: int,
    kept: int,
    minimum: Any,
    maximum: Any,
    distinct: Optional[int],
) -> FeatureDataProfile:
    """The profile record of one column from its figures.

    A continuous column's minimum and maximum are Spark's, which orders NaN above every number
    (+inf included): a float or double column's maximum is NaN when it holds a NaN, its minimum
    only when it holds no number.
    """
    minimum_value = maximum_value = math.nan
    distinct_values = number_of_samples
    if atype != FeatureType.Continuous:
        # Counted for every kind of profile but the continuous one.
        distinct_values = cast(int, distinct)
    if atype == FeatureType.Continuous:
        minimum_value, maximum_value = minimum, maximum
    elif atype == FeatureType.Date:
        minimum_value, maximum_value = _epoch_seconds(minimum), _epoch_seconds(maximum)
    missing_values = rows - kept
    # A dataset without rows has no share of anything.
    missing_share = missing_values / number_of_samples if number_of_samples else math.nan
    return FeatureDataProfile(
        feature=feature,
        # The host's record declares a text, yet a profile of a whole column has no condition.
        condition=None,  # type: ignore[arg-type]
        type=atype,
        minimum=minimum_value,
        maximum=maximum_value,
        distinct_values=distinct_values,
        missing_values=missing_values,
        missing_values_percentage=missing_share,
    )


def value_type(categorical: bool) -> FeatureType:
    """The kind of the target's or the prediction's profile."""
    return FeatureType.Categorical if categorical else FeatureType.Continuous


def profiles_extremes(atype: FeatureType) -> bool:
    """Whether a profile of the kind gives the column's least and greatest value."""
    return atype == FeatureType.Continuous or atype == FeatureType.Date


def frame_figures(feature_vals: DataFrame, feature: str, with_extremes: bool, with_distinct: bool) -> Row:
    """Every figure of the frame in one aggregate: the rows, the rows that dropna keeps,
    the extremes and the distinct rows among those kept."""
    fields = feature_vals.schema.fields
    aggregates = [
        F.count(F.lit(1)).alias("rows"),
        F.count(F.when(kept_by_dropna(fields), F.lit(1))).alias("kept"),
    ]
    if with_extremes:
        aggregates.append(F.min(column(feature)).alias("minimum"))
        aggregates.append(F.max(column(feature)).alias("maximum"))
    if with_distinct:
        # count(DISTINCT ...) skips a row with a null in any column, as dropna does once
        # NaN is read as null; it compares values as drop_duplicates does.
        aggregates.append(F.count_distinct(*[missing_as_null(f) for f in fields]).alias("distinct"))
    return only_row(feature_vals.agg(*aggregates))


def all_data_aggregates(
    profiled: Sequence[Tuple[str, FeatureType]], fields: Sequence[T.StructField]
) -> List[str]:
    """The row count and, per profiled column, its rows that dropna keeps and its extremes where
    they are wanted: those of a profile, and those of an integral or date column to be counted,
    which tell the distinct counts how few values the column can hold. As SQL text, which
    reaches Spark in one call for all columns, where column objects cost several for each."""
    aggregates = ["count(1) AS rows"]
    for i, ((name, atype), field) in enumerate(zip(profiled, fields, strict=True)):
        value, read = quote_identifier(name), quote_identifier(field.name)
        kept = f"CASE WHEN NOT isnan({read}) THEN {read} END" if is_floating(field.dataType) else read
        # dropna keeps a row without a null, and without NaN in a float or double column.
        aggregates.append(f"count(CASE WHEN {kept} IS NOT NULL THEN 1 END) AS kept{i}")
        if profiles_extremes(atype) or isinstance(field.dataType, (*INTEGRAL_TYPES, T.DateType)):
            aggregates.append(f"min({value}) AS min{i}")
            aggregates.append(f"max({value}) AS max{i}")
    return aggregates


def counted_distinct_values(
    data: DataFrame,
    profiled: Sequence[Tuple[str, FeatureType]],
    fields: Sequence[T.StructField],
    figures: Dict[str, Any],
    number_of_samples: int,
) -> Dict[int, int]:
    """The distinct values of each profiled column but the continuous ones, by position, in one
    Spark job; the extremes among ``figures`` tell how few values a column can hold."""
    counted = [i for i, (_, atype) in enumerate(profiled) if atype != FeatureType.Continuous]
    extremes = [(figures[f"min{i}"], figures[f"max{i}"]) if f"min{i}" in figures else None for i in counted]
    counts = distinct_counts(data, [fields[i] for i in counted], number_of_samples, extremes=extremes)
    return dict(zip(counted, counts, strict=True))
