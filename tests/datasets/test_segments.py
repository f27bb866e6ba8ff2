"""The refusals of segments that cannot make one dataset, and the segments filled in."""

import pytest

from spark.datasets._segments import filled_segments, require_in_every_segment

PROTECTED = ("Protected name not present in training data.", "P in validation.", "P in testing.")


@pytest.fixture(scope="module")
def segments(spark_session):
    with_x = spark_session.createDataFrame([(1, 2)], "x int, y int")
    without_x = spark_session.createDataFrame([(2,)], "y int")
    return with_x, without_x


@pytest.mark.parametrize(
    "present, missing, expected",
    [
        ((True, False, False), None, "x not in validation data"),
        ((True, True, False), None, "x not in test data"),
        ((False, False, True), None, "x not in training data"),
        ((True, False, True), PROTECTED, "P in validation."),
        ((True,) * 2, None, None),
        ((False,), None, "x not in training data"),
    ],
    ids=["validation", "testing", "first-missing-first", "texts-given", "two-segments", "one-segment"],
)
def test_a_named_column_must_be_in_every_segment(segments, present, missing, expected):
    with_x, without_x = segments
    frames = [with_x if has else without_x for has in present]
    texts = {} if missing is None else {"missing": missing}
    if expected is None:
        require_in_every_segment("x", frames, **texts)
        return
    with pytest.raises(ValueError) as refused:
        require_in_every_segment("x", frames, **texts)
    assert str(refused.value) == expected


def test_a_name_with_braces_is_written_as_it_is(segments):
    _, without_x = segments
    with pytest.raises(ValueError, match=r"^\{0\} not in training data$"):
        require_in_every_segment("{0}", [without_x])


def test_missing_segments_are_empty_frames_of_the_schema(spark_session, segments):
    with_x, _ = segments
    filled = filled_segments(spark_session, with_x.schema, [None, with_x, None])
    assert filled[1] is with_x
    for frame in (filled[0], filled[2]):
        assert frame.schema == with_x.schema and frame.count() == 0
