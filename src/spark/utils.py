"""DataFrame utilities computed in Spark: a content checksum, numeric histograms,
a guess of which columns are categorical, and the predictions calculation.

Importing the module registers ``predictions_from_sklearn`` with ``morvik`` as
the calculation "predictions".
"""

from decimal import Context, localcontext
from typing import Any, List, Optional, Tuple, cast

import numpy as np  # noqa: F401  (bound for callers of this module)
import pandas as pd
from pyspark.errors import AnalysisException
from pyspark.sql import Column, Row
from pyspark.sql import DataFrame as SparkDataFrame
from pyspark.sql import functions as F
from pyspark.sql import types as T

# The module's surface binds these names; they stay bound here whatever the code below uses.
from pyspark.sql.functions import col, pandas_udf, xxhash64  # noqa: F401
from pyspark.sql.functions import max as spark_max  # noqa: F401
from pyspark.sql.functions import min as spark_min  # noqa: F401
from pyspark.sql.functions import sum as spark_sum  # noqa: F401
from pyspark.sql.types import (  # noqa: F401
    ByteType,
    DecimalType,
    DoubleType,
    FloatType,
    IntegerType,
    LongType,
    ShortType,
)

from morvik.calculation_handlers import proxy_calculation_for_type
from spark._aggregates import distinct_counts_of_few
from spark._checks import (
    is_finite_number,
    not_implemented_on_connect,
    require_bin_count,
    require_dataframe,
    require_numeric_column,
)
from spark._columns import finite_or_null, try_cast
from spark._histograms import (
    bounded_bucket_counts,
    bucket_number_counts,
    equal_width_edges,
    exact_bucket,
    finite_sized,
    no_finite_value,
    unsizable_bins,
    width_bucket_counts,
    with_maximum_in_last_bin,
)
from spark._names import column, quote_identifier
from spark._types import FLOATING_TYPE_NAMES, INTEGRAL_TYPES, LONG_RANGE, NUMERIC_TYPE_NAMES
from spark.model import SparkPrecalculatedModel

_CATEGORICAL_SHARE = 0.001
_MOST_ROWS_WITHOUT_CATEGORIES = 1000  # one value in more rows than this is below the share
_TWO_TO_64 = 1 << 64
# A row hash is summed in pieces of at most this many bits: as longs, such sums stay exact for
# up to 2**41 rows.
_PIECE_BITS = 21
_PIECE_MASK = (1 << _PIECE_BITS) - 1


def hash_df(df: SparkDataFrame) -> int:
    """A checksum of the rows of a DataFrame: the sum of their ``xxhash64`` values.

    The same rows in any order and partitioning give the same value; the column
    order and types count. The sum is wrapped into a signed 64-bit integer, with
    the same value whatever the ANSI setting (see ``hash_sums``). One Spark job with
    adaptive query execution off (``spark.sql.adaptive.enabled``); with it on, Spark runs
    the aggregate's shuffle as a job of its own.

    Parameters
    ----------
    df : pyspark.sql.DataFrame
        The rows to checksum.

    Returns
    -------
    int
        A signed 64-bit integer, 0 for a frame without rows.

    Raises
    ------
    TypeError
        If ``df`` is not a Spark DataFrame.
    pyspark.errors.AnalysisException
        If the rows cannot be hashed (a map column, say) and there are rows.
    """
    require_dataframe(df, "df")
    return hash_sums([df])[0]


def hash_sums(frames: List[SparkDataFrame]) -> List[int]:
    """``hash_df`` of each frame, all of them computed in one Spark job (with adaptive query
    execution off, as for ``hash_df``).

    Spark's sum of longs wraps modulo 2**64 with ANSI mode off and raises on
    overflow with it on. Each row hash is summed in three pieces instead (its low
    21 bits, its next 21 bits and its signed top 22 bits), and the pieces are
    joined and wrapped in Python; a null sum means the frame has no rows, whose
    value is 0. Every row is tagged with the position of its frame, so that one
    aggregate over the united hashes sums each frame.

    A piece is below 2**21 in size, so its sum stays within a long for at least
    2**41 rows (up to about 2**42): that far the value is the same whatever the
    ANSI setting. Past that, with ANSI mode off a piece's sum wraps,
    which only adds a multiple of 2**64 to the joined value and so leaves the
    result right; with ANSI mode on, Spark raises its arithmetic overflow error.

    Parameters
    ----------
    frames : list of pyspark.sql.DataFrame
        The frames to checksum; an empty list gives an empty list and runs no job.

    Returns
    -------
    list of int
        One signed 64-bit value per frame, in the order of ``frames``.

    A frame whose rows ``xxhash64`` cannot hash (no columns, a map column, an
    ambiguous name) is only counted: without rows its value is 0 all the same,
    and with rows Spark's own error is raised once the count has shown them.
    """
    if not frames:
        return []
    tagged: Optional[SparkDataFrame] = None
    unhashable = {}  # frame position -> Spark's error for its row hash
    for position, frame in enumerate(frames):
        row_hash = F.xxhash64(*[column(c) for c in frame.columns]).alias("hash")
        try:
            _ = frame.select(row_hash).schema  # analysis only: no Spark job
        except AnalysisException as error:
            unhashable[position] = error
            row_hash = F.lit(None).cast(T.LongType()).alias("hash")
        hashes = frame.select(F.lit(position).alias("frame"), row_hash)
        tagged = hashes if tagged is None else tagged.union(hashes)
    row_hash = F.col("hash")
    pieces = [
        row_hash.bitwiseAND(_PIECE_MASK),
        F.shiftright(row_hash, _PIECE_BITS).bitwiseAND(_PIECE_MASK),
        F.shiftright(row_hash, 2 * _PIECE_BITS),
    ]
    sums = [F.sum(F.when(F.col("frame") == i, piece)) for i in range(len(frames)) for piece in pieces]
    rows = [F.count(F.when(F.col("frame") == i, F.lit(1))) for i in unhashable]
    # A global aggregate gives one row.
    totals = cast(Row, cast(SparkDataFrame, tagged).agg(*sums, *rows).first())
    for refusal, n_rows in zip(unhashable.values(), totals[3 * len(frames) :], strict=True):
        if n_rows > 0:
            raise refusal
    values = []
    for i in range(len(frames)):
        # A null sum: the frame has no rows.
        low, middle, high = (0 if total is None else total for total in totals[3 * i : 3 * i + 3])
        wrapped = (low + (middle << _PIECE_BITS) + (high << (2 * _PIECE_BITS))) % _TWO_TO_64
        values.append(wrapped - _TWO_TO_64 if wrapped >= 1 << 63 else wrapped)
    return values


def _value_field(df: SparkDataFrame, value_col: str) -> T.StructField:
    """The field of the column that ``value_col`` names, as Spark resolves the name.

    Spark matches names without regard to case by default; a name that it cannot
    resolve fails here with its analysis error. Resolution runs no Spark job.
    """
    return df.select(column(value_col)).schema.fields[0]


def _finite_values(field: T.StructField, value_col: str) -> Column:
    """The column, with NaN and infinities of a float column turned into nulls."""
    return finite_or_null(column(value_col), field.dataType)


def computeNumericHistogram(df: SparkDataFrame, value_col: str, bins: int) -> Tuple[List[float], List[int]]:
    """
    This is a function to compute the count/frequency histogram of a given DataFrame column,
    as long as the column is numeric.

    Parameters
    ----------
    df: the dataframe with the data to compute
    value_col: column name on which to compute the histogram
    bins: number of histogram buckets to compute

    Output Tuple
    ----------
    edges: The bucket edges
    counts: The count for the corresponding buckets

    The bins lie between the least and the greatest finite value of the column; nulls, NaN and
    infinities count nowhere, and the greatest value counts in the last bin. The edges are the
    bins + 1 numbers minimum + i * (maximum - minimum) / bins: floats for an integral or float
    column, decimals for a decimal column (worked out in a decimal context of their own, with
    digits enough for the column's values, whatever decimal context the caller has set). A
    decimal column, integers beyond what doubles hold, and doubles whose range times bins
    passes the largest double are counted on their exact values, against the exact edges that
    the returned ones round (so a value within a rounding error of an edge may lie on the other
    side of its rounded edge); other values are placed by Spark's width_bucket, whose double
    rounding may put a value that lies within a rounding error of an edge in the bin beside it.
    No row with a finite value is left out. Two Spark jobs with adaptive query execution off: the
    bounds, then the counts (only the first where every finite value is one number).

    Raises
    ----------
    TypeError: if df is no Spark DataFrame, or the column is not of a numeric type (a boolean,
        string or date column, say), before any Spark job; or, after the job of the bounds, if
        the column holds no finite number (no rows, or only nulls, NaN or infinities)
    ValueError: if bins is no positive integer, or if the range of the values is too wide (or
        its bins too narrow) for bins of a finite, non-zero width
    pyspark.errors.AnalysisException: if value_col names no column of df
    """
    require_dataframe(df, "df")
    bins = require_bin_count(bins)
    field = _value_field(df, value_col)
    require_numeric_column(field.dataType, repr(value_col), "computeNumericHistogram")
    values = _finite_values(field, value_col)
    # Both bounds and the number of values in one job, over the finite values only.
    min_val, max_val, n_values = cast(Row, df.select(F.min(values), F.max(values), F.count(values)).first())
    if n_values == 0:
        raise no_finite_value("computeNumericHistogram", value_col, field.dataType)
    edges = equal_width_edges(min_val, max_val, bins)
    if min_val == max_val:
        # width_bucket gives no bucket for equal bounds: every value is in the first one.
        counts = [n_values] + [0] * (bins - 1)
    else:
        if not finite_sized(edges):
            # A range wider than a double holds, or bins narrower than the edges tell apart.
            raise unsizable_bins(f"the data range of column {value_col!r}", bins, str(min_val), str(max_val))
        bucket = exact_bucket(values, min_val, max_val, bins)
        if bucket is None:
            counts = width_bucket_counts(values, df, min_val, max_val, bins, bins + 1)
        else:
            counts = bucket_number_counts(df, bucket, bins + 1)
        counts = with_maximum_in_last_bin(counts)
    return edges, counts


def computeNumericHistogram2(
    df: SparkDataFrame, value_col: str, max_val: float, min_val: float, bins: int
) -> Tuple[List[float], List[int]]:
    """
    This is a function to compute the count/frequency histogram of a given DataFrame column,
    as long as the column is numeric.

    Parameters
    ----------
    df: the dataframe with the data to compute
    value_col: column name on which to compute the histogram
    max_val: maximum value in the histogram
    min_val: minimum value in the histogram
    bins: number of histogram buckets to compute

    Output Tuple
    ----------
    edges: The bucket edges
    counts: The count for the corresponding buckets

    The counts are of the values from min_val up to, not including, max_val; nulls, NaN and
    infinities count nowhere. The edges are the bins + 1 numbers
    min_val + i * (max_val - min_val) / bins, in the bounds' own arithmetic (decimal bounds in a
    decimal context of their own, whatever the caller's). The bounds are read as Spark SQL
    reads their text (a float 0.1 as the decimal 0.1). A decimal column, an integral column
    unless its bounds are integers that keep bins * (max_val - min_val) below 2**53, and
    doubles whose range times bins passes the largest double are counted on the exact values
    of the bounds and the column; other doubles are placed by Spark's width_bucket, whose
    double rounding may put a value that lies within a rounding error of an edge in the bin
    beside it, and a value short of max_val always counts. Equal bounds give bins + 1 equal
    edges and every count 0. One Spark job with adaptive query execution off.

    Raises
    ----------
    TypeError: if df is no Spark DataFrame, the bounds are numbers that do not subtract one from
        the other (a decimal and a float, say), or the column is not of a numeric type (a
        boolean, string or date column, say), before any Spark job
    ValueError: if bins is no positive integer, a bound is no finite number, or the range of
        distinct bounds is too wide (or its bins too narrow) for bins of a finite, non-zero
        width; before any Spark job
    pyspark.errors.AnalysisException: if value_col names no column of df
    """
    require_dataframe(df, "df")
    bins = require_bin_count(bins)
    if not (is_finite_number(min_val) and is_finite_number(max_val)):
        raise ValueError(
            f"Histogram bounds must be finite numbers, got min_val={min_val!r} and max_val={max_val!r}"
        )
    try:
        with localcontext(Context(traps=[])):  # the caller's context may trap a rounding
            max_val - min_val
    except TypeError:
        # Python's own message names only the operand types.
        raise TypeError(
            "Histogram bounds must be numbers that subtract one from the other (a decimal and a "
            f"float do not), got min_val={min_val!r} and max_val={max_val!r}"
        ) from None
    edges = equal_width_edges(min_val, max_val, bins)
    if min_val != max_val and not finite_sized(edges):
        raise unsizable_bins(
            f"the range of the bounds of column {value_col!r}",
            bins,
            f"min_val={min_val!r}",
            f"max_val={max_val!r}",
        )
    field = _value_field(df, value_col)
    require_numeric_column(field.dataType, repr(value_col), "computeNumericHistogram2")
    values = _finite_values(field, value_col)
    counts = bounded_bucket_counts(df, values, field.dataType, min_val, max_val, bins)
    return edges, counts


# The whole numbers of a counted column (a decimal's in units of its last digit) are placed by
# their remainder modulo this prime, 2**17 - 1: whole numbers less than it apart take distinct
# places, and so do up to that many evenly spaced ones whose step it does not divide.
_PLACES = (1 << 17) - 1
# Spark's bitmaps hold this many places each; the places of a column fill this many of them.
_BITMAP_SHIFT = 15
_BITMAP_BITS = 1 << _BITMAP_SHIFT
_BITMAPS = -(-_PLACES // _BITMAP_BITS)
# A decimal of this many digits at most has a number of units that a long holds.
_LONG_DIGITS = 18


def _place(field: T.StructField) -> Tuple[str, bool]:
    """The SQL text of the place of the field's value among the ``_PLACES``, and whether
    distinct values closer together than ``_PLACES`` units always take distinct places.

    An integral value is its own whole number, a decimal of up to 18 digits its number of
    units (the value times ten to its scale, which the decimal's type holds exactly); a wider
    decimal, or one of a negative scale, is placed by its hash instead, so that equal values
    still share a place.
    """
    name = quote_identifier(field.name)
    data_type = field.dataType
    if isinstance(data_type, T.DecimalType):
        if data_type.precision > _LONG_DIGITS or data_type.scale < 0:
            return f"pmod(xxhash64({name}), {_PLACES})", False
        if data_type.scale > 0:
            name = f"({name} * {10**data_type.scale}BD)"
    return f"pmod(CAST({name} AS BIGINT), {_PLACES})", True


def _kind_figures(data: SparkDataFrame, counted: List[T.StructField]) -> Row:
    """The row count and, per counted column, its extremes, its number of values and the
    number of places its values take (see ``_place``); one Spark job.

    A column's values take at most as many places as there are distinct values, so the
    places bound its distinct values from below; where its values lie closer together than
    ``_PLACES`` units, each takes a place of its own and the places are its distinct values.
    The places of a column are the bits set in ``_BITMAPS`` of Spark's bitmaps, each built by
    one aggregate: all the figures are aggregates of one scan without grouping, each task
    sending one row of them (the bitmaps 4 KiB each) to the single task that merges them.
    The query is written as SQL text, which reaches Spark in one call for all columns, where
    column objects would cost several calls into the JVM for each.
    """
    places = []
    for j, field in enumerate(counted):
        place, _ = _place(field)
        places += [f"{quote_identifier(field.name)} AS v{j}", f"{place} AS p{j}"]
    # The bit of a place in each of its column's bitmaps (null in all but one). Where rows of
    # those bits have no more fields than Spark compiles a whole stage for (its setting
    # spark.sql.codegen.maxFields), they are computed in the rows, by that compiled code; past
    # that, the stage runs row by row through generic code, and the bits cost less inside the
    # aggregates than in rows five times as wide.
    in_rows = (1 + _BITMAPS) * len(counted) <= int(
        cast(str, data.sparkSession.conf.get("spark.sql.codegen.maxFields"))
    )
    bits = []
    figures = ["count(1) AS rows"]
    for j in range(len(counted)):
        figures += [f"min(v{j}) AS lo{j}", f"max(v{j}) AS hi{j}", f"count(v{j}) AS n{j}"]
        in_bitmap = [
            f"IF(shiftright(p{j}, {_BITMAP_SHIFT}) = {b}, p{j} & {_BITMAP_BITS - 1}, NULL)"
            for b in range(_BITMAPS)
        ]
        if in_rows:
            bits += [f"v{j}", *[f"{bit} AS b{j}_{b}" for b, bit in enumerate(in_bitmap)]]
            in_bitmap = [f"b{j}_{b}" for b in range(_BITMAPS)]
        bitmaps = [f"bitmap_count(bitmap_construct_agg({bit}))" for bit in in_bitmap]
        figures.append(" + ".join(bitmaps) + f" AS places{j}")
    rows = data.selectExpr(*places)
    if in_rows:
        rows = rows.selectExpr(*bits)
    # A global aggregate gives one row.
    return cast(Row, rows.selectExpr(*figures).first())


def _most_values(field: T.StructField, low: Any, high: Any, has_null: bool) -> int:
    """The most distinct values (null included) that an integral or decimal column can hold
    between its extremes: a decimal's in units of its last digit."""
    if low is None:
        return int(has_null)
    if isinstance(field.dataType, T.DecimalType):
        with localcontext() as exact:
            exact.prec = 2 * field.dataType.precision + 2
            span = int((high - low).scaleb(field.dataType.scale))
    else:
        span = high - low
    return span + 1 + int(has_null)


def guess_cont_cat_col(data: SparkDataFrame) -> Tuple[List[str], List[str]]:
    """
    Attempt to guess which columns of the dataframe hold categorical and which hold
    continuous data.

    Returns a pair of sorted lists of column names: the categorical columns first,
    the continuous columns second.

    A column that is not numeric is categorical; a float or double column is
    continuous; an integral or decimal column is categorical when its distinct
    values (a null counting as one) are fewer than a thousandth of the rows, so a
    frame of 1000 rows or fewer, and one without rows, has no such categorical
    column. At most two Spark jobs with adaptive query execution off
    (``spark.sql.adaptive.enabled``); with it on, each shuffle runs as a job of its own.

    Parameters
    ----------
    data : pyspark.sql.DataFrame
        The frame whose columns are guessed.

    Returns
    -------
    tuple of (list of str, list of str)
        The categorical and the continuous column names, each sorted.

    Raises
    ------
    TypeError
        If ``data`` is not a Spark DataFrame.
    """
    require_dataframe(data, "data")
    columns = data.columns
    categorical = []
    counted = []  # integral and decimal fields: judged by their share of distinct values
    for field in data.schema.fields:
        type_name = field.dataType.typeName()
        if type_name not in NUMERIC_TYPE_NAMES:
            categorical.append(field.name)
        elif type_name not in FLOATING_TYPE_NAMES:
            counted.append(field)

    if counted:
        # The share compares a column's distinct values (a null counts as one, as it does
        # among the distinct rows of a one-column selection) with the rows. The first job
        # counts the rows and bounds every column's distinct values: from above by the
        # values its extremes leave room for, from below by the places its values take,
        # which are its distinct values where its extremes lie close enough together.
        # Only the columns that neither bound decides are counted, in a second job.
        figures = _kind_figures(data, counted)
        n_rows = figures["rows"] or 0
        # A column with rows has at least one value, so with 1000 rows or fewer none
        # can fall below the share, and a frame without rows (no share to judge)
        # keeps its columns continuous: the distinct counts are needed only beyond.
        if n_rows > _MOST_ROWS_WITHOUT_CATEGORIES:
            undecided: List[T.StructField] = []
            many = []  # positions among the undecided of those that may hold many values
            for j, field in enumerate(counted):
                low, high = figures[f"lo{j}"], figures[f"hi{j}"]
                has_null = figures[f"n{j}"] < n_rows
                most = _most_values(field, low, high, has_null)
                if most / n_rows < _CATEGORICAL_SHARE:
                    categorical.append(field.name)
                    continue
                # A column whose extremes leave room for no values (all null) has been
                # decided above: this one has values.
                places = figures[f"places{j}"] + int(has_null)
                if _place(field)[1] and most - int(has_null) <= _PLACES:
                    # Each value has a place of its own: the places are the distinct values.
                    if places / n_rows < _CATEGORICAL_SHARE:
                        categorical.append(field.name)
                elif places / n_rows < _CATEGORICAL_SHARE:
                    if 2 * places > _PLACES:
                        many.append(len(undecided))
                    undecided.append(field)
            # The values left to count take few places, and so are few, unless the places
            # are more than half filled (possible only in a frame of more than 65 million
            # rows): those are spread before they are de-duplicated, the others
            # de-duplicated by each task before the shuffle.
            distinct = distinct_counts_of_few(data, undecided, count_missing=True, rows=n_rows, many=many)
            for field, n_distinct in zip(undecided, distinct, strict=True):
                if n_distinct / n_rows < _CATEGORICAL_SHARE:
                    categorical.append(field.name)

    categorical_set = set(categorical)
    return sorted(categorical_set), sorted(set(columns) - categorical_set)


def _target_type(df: SparkDataFrame, target_label: str) -> T.DataType:
    """The data type of the target column, its name resolved as Spark resolves it.

    A name that Spark cannot resolve on its own (one it does not know, or one that
    matches several columns but one of them exactly) is looked up in the schema by
    its exact text, whose error for an unknown name is a KeyError.
    """
    try:
        return _value_field(df, target_label).dataType
    except AnalysisException:
        return df.schema[target_label].dataType


# The types that do not hold every double: Spark's cast of an infinity or a number beyond their
# range fails with ANSI on and, with it off, gives the type's extreme value (an integral type
# of fewer than 32 bits a wrapped one), or null for a decimal.
_NARROWER_THAN_DOUBLE = (*INTEGRAL_TYPES, T.DecimalType, T.TimestampType)


def _in_target_type(prediction_label: str, target_type: T.DataType) -> Column:
    """The double predictions read in the target's type as Spark casts them, null where the type
    cannot hold a prediction, the same whatever the ANSI setting.

    ``try_cast`` gives every value that the type holds as the cast does in either setting (an
    integer drops the fraction toward zero, a decimal rounds half up to its scale); the other
    types hold what a cast of a double gives, alike in both settings.
    """
    if isinstance(target_type, T.LongType):
        # Spark tests a double against the greatest long read as a double, which rounds up to
        # 2**63: the one double that a long cannot hold but which passes that test.
        beyond = column(prediction_label) >= F.lit(float(LONG_RANGE.stop))
        return F.when(~beyond, try_cast(prediction_label, target_type.simpleString()))
    if isinstance(target_type, _NARROWER_THAN_DOUBLE):
        return try_cast(prediction_label, target_type.simpleString())
    return column(prediction_label).cast(target_type)


# The kinds of numpy values that Spark's workers turn into doubles: booleans, integers and floats.
_DOUBLE_KINDS = "biuf"
_CLASSES_SHOWN = 5


def _require_numeric_classes(model: Any) -> None:
    """Refuses a classifier whose classes (scikit-learn's ``classes_``) are not numbers.

    Its predictions are its classes, and the prediction column holds doubles: texts such as
    "yes" and "no" would fail only when the frame is read, in a Spark worker. Booleans,
    integers and floats pass; so does a model without ``classes_`` (a regressor), or one whose
    ``classes_`` are not a flat list of values (a multi-output model), which is left to Spark.
    """
    classes = getattr(model, "classes_", None)
    if classes is None:
        return
    try:
        values = np.asarray(classes)
    except (TypeError, ValueError):
        return
    if values.ndim != 1 or values.dtype.kind in _DOUBLE_KINDS:
        return
    if values.dtype.kind == "O" and all(_is_double_class(value) for value in values):
        return
    listed = values.tolist()
    shown = ", ".join(repr(value) for value in listed[:_CLASSES_SHOWN])
    if len(listed) > _CLASSES_SHOWN:
        shown += ", ..."
    raise TypeError(
        f"The model's classes are not numbers ({shown}), but its predictions become a column of "
        "doubles: fit the model on numeric labels (for instance 1 and 0 in place of 'yes' and 'no')."
    )


def _is_double_class(value: Any) -> bool:
    """Whether a class that a model holds as a Python object is a number Spark takes as a double."""
    return isinstance(value, (int, float, np.integer, np.floating, np.bool_))


@proxy_calculation_for_type("predictions", SparkDataFrame)
def predictions_from_sklearn(
    model: Any,
    df: SparkDataFrame,
    feature_cols: Optional[List[str]] = None,
    prediction_label: Optional[str] = None,
    target_label: Optional[str] = None,
    exclude_labels: Optional[List[str]] = None,
) -> Tuple[SparkDataFrame, str]:
    """A fitted model's predictions added to a DataFrame as a column.

    The model travels to Spark's workers as a broadcast value and its ``predict``
    is called there on pandas batches of the feature columns (a pandas DataFrame
    with the feature names as columns), one call per batch. Spark's workers must
    therefore be able to import the model's classes, this package and pandas
    (see ``PYSPARK_PYTHON``). No Spark job runs at the call: the predictions are
    computed when the returned frame is read. A ``SparkPrecalculatedModel`` (that
    very class) instead gives its own ``predict(df)`` and ``prediction_label``,
    and the other arguments are not read. Registered with ``morvik`` as the
    calculation "predictions".

    Parameters
    ----------
    model : object
        A fitted, picklable model whose ``predict`` takes a pandas DataFrame and
        returns one number per row; or a ``SparkPrecalculatedModel``. A classifier's
        classes (its ``classes_``) must be numbers: booleans, integers or floats.
    df : pyspark.sql.DataFrame
        The rows to predict.
    feature_cols : list of str, optional
        The feature columns, used as given; by default every column of ``df`` but
        ``target_label`` and ``exclude_labels``, in schema order.
    prediction_label : str, optional
        The name of the prediction column, "predictions" by default; a column of
        that name is replaced.
    target_label : str, optional
        The target column: left out of the default features, and the predictions
        are cast to its type by Spark's cast. Without it they are doubles. On an
        integral target the fraction is dropped, toward zero: a regressor's 0.67
        becomes 0, and 1.99 becomes 1 (a decimal target rounds to its scale, half
        up). A prediction that the target's type cannot hold (an infinity, a
        number beyond the range of an integral, decimal or timestamp type) is
        null, whatever the ANSI setting, as a NaN prediction always is: pyspark
        takes NaN in the model's results for a missing value.
    exclude_labels : list of str, optional
        Columns left out of the default features.

    Returns
    -------
    tuple of (pyspark.sql.DataFrame, str)
        The frame with the prediction column, and that column's name.

    Raises
    ------
    NotImplementedError
        If ``df`` belongs to a Spark Connect session, which has no Spark context to
        broadcast the model with (a ``SparkPrecalculatedModel`` works there).
    KeyError
        If ``target_label`` names no column.
    TypeError
        If the model is a classifier whose classes are not numbers (texts such as
        "yes" and "no"): the prediction column holds doubles.

    Examples
    --------
    >>> import pandas as pd
    >>> from sklearn.linear_model import LinearRegression
    >>> from spark.utils import predictions_from_sklearn
    >>> pdf = pd.DataFrame({"x1": [0.0, 1.0, 2.0, 3.0], "x2": [1.0, 0.0, 1.0, 0.0]})
    >>> pdf["y"] = 2 * pdf["x1"] + 1
    >>> model = LinearRegression().fit(pdf[["x1", "x2"]], pdf["y"])
    >>> df = spark.createDataFrame(pdf)
    >>> scored, name = predictions_from_sklearn(model, df, target_label="y")
    >>> scored.columns  # x1, x2 and y of df, then the predictions, cast to y's type
    ['x1', 'x2', 'y', 'predictions']
    >>> name, [round(row.predictions, 6) for row in scored.orderBy("x1").collect()]
    ('predictions', [1.0, 3.0, 5.0, 7.0])
    """
    if type(model) == SparkPrecalculatedModel:  # noqa: E721 - an exact type, not a subclass
        return model.predict(df), model.prediction_label

    not_implemented_on_connect(
        df,
        "The predictions calculation",
        "ships the model to Spark's workers as a broadcast of the Spark context",
        "SparkPrecalculatedModel, for predictions already stored in a DataFrame, works in either session.",
    )
    _require_numeric_classes(model)
    if prediction_label is None:
        prediction_label = "predictions"
    if exclude_labels is None:
        exclude_labels = []
    if feature_cols is None:
        feature_cols = [
            f.name for f in df.schema.fields if f.name != target_label and f.name not in exclude_labels
        ]

    clf_model = df.sparkSession.sparkContext.broadcast(model)

    # pyspark's annotations know only the forms with a function type or type hints; this
    # one, the result type alone, is what the prediction function is defined under.
    @F.pandas_udf("double")  # type: ignore[call-overload]
    def predict_pandas_udf(*cols):
        frame = pd.concat(cols, axis=1)
        frame.columns = feature_cols
        return pd.Series(clf_model.value.predict(frame))

    df = df.withColumn(prediction_label, predict_pandas_udf(*[column(c) for c in feature_cols]))
    if target_label is not None:
        target_type = _target_type(df, target_label)
        df = df.withColumn(prediction_label, _in_target_type(prediction_label, target_type))
    return df, prediction_label
