"""A dataset's segments: the refusals of segments that cannot make one dataset (none given, a
named column missing from one, columns whose types would not unite), the session that builds a
missing one, and the frames that the dataset holds of them."""

from typing import Any, Callable, List, NamedTuple, Optional, Sequence, overload

from pyspark.sql import SparkSession
from pyspark.sql import types as T
from pyspark.sql.dataframe import DataFrame

from spark._checks import require_running_session
from spark._types import numbers_widen_losslessly


def _unite_losslessly(first: T.DataType, second: T.DataType) -> bool:
    """Whether a column of type ``first`` and one of type ``second`` unite without a value
    changing: the same type but for nullability (nested too), or numbers that widen losslessly."""
    if isinstance(first, T.NullType) or isinstance(second, T.NullType):
        return True
    if isinstance(first, T.ArrayType) and isinstance(second, T.ArrayType):
        return _unite_losslessly(first.elementType, second.elementType)
    if isinstance(first, T.MapType) and isinstance(second, T.MapType):
        return _unite_losslessly(first.keyType, second.keyType) and _unite_losslessly(
            first.valueType, second.valueType
        )
    if isinstance(first, T.StructType) and isinstance(second, T.StructType):
        return len(first.fields) == len(second.fields) and all(
            # Spark pairs struct fields by position and, by default, takes names case-insensitively.
            a.name.lower() == b.name.lower() and _unite_losslessly(a.dataType, b.dataType)
            for a, b in zip(first.fields, second.fields, strict=True)
        )
    if first == second:
        return True
    if isinstance(first, T.NumericType) and isinstance(second, T.NumericType):
        return numbers_widen_losslessly(first, second)
    return False


def require_uniting_types(training: DataFrame, segment: DataFrame, segment_name: str) -> None:
    """Refuses a segment whose column of a training column's name holds another type: the union
    of all data would turn one side's values into the other's (numbers into texts, say)."""
    for trained, other in zip(training.schema.fields, segment.schema.fields, strict=True):
        if not _unite_losslessly(trained.dataType, other.dataType):
            raise ValueError(
                f'Column "{other.name}" is {other.dataType.simpleString()} in the {segment_name} data '
                f"but {trained.dataType.simpleString()} in the training data."
            )


def first_given_segment(*segments: Optional[DataFrame]) -> DataFrame:
    """The first segment given; refused when none is."""
    first_given = next((seg for seg in segments if seg is not None), None)
    if first_given is None:
        raise ValueError("Expected training, validation or test data.")
    return first_given


def session_of(first_given: DataFrame) -> SparkSession:
    """The session that builds the missing segments.

    The active session is per thread; a frame built on another thread still carries its own
    live session.
    """
    session = SparkSession.getActiveSession()
    if session is None:
        session = getattr(first_given, "sparkSession", None)
    if session is None:
        raise ValueError("Unable to create spark session.")
    return session


# What a refusal says of a name that the training, the validation or the testing data lacks
# ("{}" stands for the name).
NOT_IN_SEGMENT = ("{} not in training data", "{} not in validation data", "{} not in test data")


def require_in_every_segment(
    name: str, segments: Sequence[DataFrame], missing: Sequence[str] = NOT_IN_SEGMENT
) -> None:
    """Refuses a name that is not a column of every segment, the first segment without it in the
    order given (training, validation, testing), with the text of ``missing`` at its position:
    by default "<name> not in training data" and so on."""
    for segment, text in zip(segments, missing[: len(segments)], strict=True):
        if name not in segment.columns:
            raise ValueError(text.format(name))


def filled_segments(
    session: SparkSession, schema: T.StructType, segments: Sequence[Optional[DataFrame]]
) -> List[DataFrame]:
    """The segments, each one not given (None) an empty frame of ``schema`` that ``session``
    builds, in their order."""
    return [
        session.createDataFrame([], schema=schema) if segment is None else segment for segment in segments
    ]


class SegmentParts(NamedTuple):
    """The parts of the dataset that a segment argument selects."""

    # The frame that the segment's queries read: the dataset's held copy of the segment, or all data.
    frame: DataFrame
    # The frame the dataset was given for the segment (None for all data), which derived datasets read.
    given: Optional[DataFrame]
    # The values of one column: ``feature(name, mask)``.
    feature: Callable[[str, str], DataFrame]
    # The name of the property that gives the target column.
    target_property: str


class HeldFrame:
    """A frame that the dataset holds (a segment's copy, or all data), given only while its
    Spark session runs.

    Every query of the dataset's data starts from one of these frames, so reading one is where
    a stopped session is refused: with a RuntimeError that says so, found from attributes alone
    (``require_running_session``), where pyspark would fail later in words that do not say why.
    """

    def __set_name__(self, owner: type, name: str) -> None:
        self._slot = f"{name}_frame"

    @overload
    def __get__(self, dataset: None, owner: type) -> "HeldFrame": ...

    @overload
    def __get__(self, dataset: object, owner: Optional[type] = None) -> DataFrame: ...

    def __get__(self, dataset: Optional[object], owner: Optional[type] = None) -> Any:
        if dataset is None:
            return self
        frame: DataFrame = getattr(dataset, self._slot)
        require_running_session(frame, "the dataset")
        return frame

    def __set__(self, dataset: object, frame: DataFrame) -> None:
        setattr(dataset, self._slot, frame)
