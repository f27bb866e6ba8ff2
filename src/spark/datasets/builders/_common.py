"""Checks and name helpers that both builders apply to what their callers hand in, and the bundles
in which their factories pass the checked arguments on to the cores that make a builder.

Each check refuses a value before any Spark work starts. ``DatasetError`` is the error class of the
simple builder's module, which imports this one: it is looked up there when a refusal is made.
"""

from collections.abc import Iterator
from dataclasses import dataclass
from typing import Any, Iterable, List, Optional, Sequence, Tuple

from pyspark.sql import DataFrame as SparkDataFrame

from spark._checks import as_names, is_finite_number, require_classic_dataframe

from .._segments import require_in_every_segment


def _dataset_error(message: str) -> Exception:
    """A ``DatasetError`` with the message."""
    from .simple_dataset_builder import DatasetError

    return DatasetError(message)


def _refuse_prediction_as_target(prediction: Optional[str], target: Optional[str]) -> None:
    """DatasetError when a prediction column is given and is the target column."""
    if prediction is not None and prediction == target:
        raise _dataset_error("The prediction column cannot be the same as the target/label column")


def _require_prediction_column(prediction: Optional[str], frames: Iterable[Optional[SparkDataFrame]]) -> None:
    """ValueError, before any Spark work, when a prediction column is named that the first given
    frame lacks: the refusal of the dataset's construction, which comes only once the data were
    guessed at, split and counted. The segments not given take that frame's columns there."""
    first = next((frame for frame in frames if frame is not None), None)
    if prediction is not None and first is not None:
        require_in_every_segment(prediction, [first])


def _settled_target(columns: List[str], target_feature: Optional[str], *, any_false_is_default: bool) -> str:
    """The target column: the one given, which must be among ``columns``, or by default the last column.

    The factory from one frame takes the default for any false name (None or the empty text);
    the factory from split frames only for None, and tests an empty name like any other.
    """
    default = not target_feature if any_false_is_default else target_feature is None
    if default:
        return columns[-1]
    if target_feature not in columns:
        raise _dataset_error("Target feature " + str(target_feature) + " not present in dataframe.")
    return target_feature


def _require_frames(frames: Iterable[Tuple[str, Any]]) -> None:
    """TypeError for the first (parameter, frame) pair whose frame is given but is no Spark frame, or
    is a Spark Connect frame."""
    for parameter, frame in frames:
        if frame is not None:
            require_classic_dataframe(frame, parameter)


def _require_split_weights(weights: Any, parameter: str) -> None:
    """ValueError unless ``weights`` are three finite numbers, none negative, with a positive sum."""
    parts: Optional[List[Any]] = None
    if not isinstance(weights, (str, bytes, Iterator)):
        try:
            parts = list(weights)
        except TypeError:
            parts = None
    if (
        parts is None
        or len(parts) != 3
        or not all(is_finite_number(weight) and weight >= 0 for weight in parts)
        or not sum(parts) > 0
    ):
        raise ValueError(
            f"{parameter} must be three numbers, the weights of the training, validation and testing "
            f"parts (none negative, with a positive sum, such as (0.8, 0.2, 0.0)), got {weights!r}"
        )


def _require_feature_frames(training: Any, validation: Any, testing: Any) -> None:
    """The frames of a split one-call operation, each refused unless it is None or a Spark frame."""
    parameters = ("training_features", "validation_features", "testing_features")
    _require_frames(zip(parameters, (training, validation, testing), strict=True))


def _without_first(columns: List[str], name: str) -> List[str]:
    """A copy of ``columns`` without the first occurrence of ``name``."""
    names = list(columns)
    names.remove(name)
    return names


# The segments of a dataset from frames already split: training, validation and testing, each
# None (not given) or a classic-session Spark frame.
_Frames = Sequence[Optional[SparkDataFrame]]


@dataclass(frozen=True)
class _Settings:
    """What a factory passes on to its core beside the data, the target and the prediction column:
    the categorical, continuous, id and date names (each a list, or None), whether and by which
    format to convert the date columns, and the dataset's name."""

    cat_features: Optional[List[str]]
    cont_features: Optional[List[str]]
    id_features: Optional[List[str]]
    date_features: Optional[List[str]]
    convert_date_cols: bool
    datetime_format: str
    dataset_name: Optional[str]

    @classmethod
    def of(
        cls,
        cat_features: Optional[List[str]],
        cont_features: Optional[List[str]],
        id_features: Optional[List[str]],
        date_features: Optional[List[str]],
        convert_date_cols: bool,
        datetime_format: str,
        dataset_name: Optional[str],
    ) -> "_Settings":
        """The settings with each role's names made a list, in this order (one text is one name,
        None stays None); the other values as given."""
        return cls(
            as_names(cat_features),
            as_names(cont_features),
            as_names(id_features),
            as_names(date_features),
            convert_date_cols,
            datetime_format,
            dataset_name,
        )


@dataclass(frozen=True)
class _RandomSplit:
    """A checked classic-session frame to split at random by checked weights, with the split's seed
    and the target, a column of the frame."""

    frame: SparkDataFrame
    splits: Tuple[float, float, float]
    random_seed: int
    target: str

    @classmethod
    def settled(
        cls,
        frame: SparkDataFrame,
        splits: Tuple[float, float, float],
        random_seed: int,
        target: Optional[str],
    ) -> "_RandomSplit":
        """The split with its target settled: the one given, or by default (None or the empty
        text) the last column; DatasetError for a target that is no column of the frame."""
        return cls(
            frame, splits, random_seed, _settled_target(frame.columns, target, any_false_is_default=True)
        )
