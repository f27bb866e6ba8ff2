import re

import pytest
from pyspark.sql import Row

from spark.model import SparkPrecalculatedModel

UUID1 = r"[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}"


@pytest.fixture
def stored(spark_session):
    return spark_session.createDataFrame(
        [(1, "a", 0.1), (1, "a", 0.1), (2, "b", 0.2), (2, "b", 0.9), (None, "c", 0.3)],
        "id int, key string, score double",
    )


def test_labels(stored):
    first = SparkPrecalculatedModel(stored, "score")
    second = SparkPrecalculatedModel(stored, "score")
    assert re.fullmatch("SparkPrecalculated_" + UUID1, first.model_label)
    assert len(first.model_label) == 55
    assert first.model_label != second.model_label
    assert SparkPrecalculatedModel(stored, "score", model_label="").model_label == ""
    assert first.model_fitted is first
    assert first.prediction_label == "score"
    assert first.features.is_cached


def test_subclass_name_used_in_label_and_message(stored):
    class Other(SparkPrecalculatedModel):
        NAME = "Other"

    model = Other(stored, "score")
    assert model.model_label.startswith("Other_")
    with pytest.raises(ValueError, match="^Other can only predict on a spark dataframe$"):
        model.predict([1, 2])


def test_predict_refuses_non_spark_input(stored):
    with pytest.raises(ValueError, match="^SparkPrecalculated can only predict on a spark dataframe$"):
        SparkPrecalculatedModel(stored, "score").predict(stored.toPandas())


def test_predict_joins_on_shared_columns(spark_session, stored, count_jobs):
    model = SparkPrecalculatedModel(stored, "score")
    x = spark_session.createDataFrame(
        [(1, "a", "x1"), (1, "a", "x1"), (2, "b", "x2"), (3, "z", "x3"), (None, "c", "x4")],
        "id int, key string, extra string",
    )
    with count_jobs() as jobs:
        result = model.predict(x)
    assert jobs.count == 0
    assert result.columns == ["id", "key", "extra", "score"]
    got = sorted(result.collect(), key=lambda r: (r.extra, r.score is None, r.score))
    assert got == [
        # the stored duplicate row matches once; duplicate input rows all stay
        Row(id=1, key="a", extra="x1", score=0.1),
        Row(id=1, key="a", extra="x1", score=0.1),
        # two stored predictions for one key: the input row occurs twice
        Row(id=2, key="b", extra="x2", score=0.2),
        Row(id=2, key="b", extra="x2", score=0.9),
        # no match, and a null key that matches nothing, keep a null prediction
        Row(id=3, key="z", extra="x3", score=None),
        Row(id=None, key="c", extra="x4", score=None),
    ]


def test_predict_with_oddly_named_columns(spark_session):
    stored = spark_session.createDataFrame([(1, 0.5)], ["a.b c", "p`q"])
    x = spark_session.createDataFrame([(1, "u"), (2, "v")], ["a.b c", "other"])
    result = SparkPrecalculatedModel(stored, "p`q").predict(x)
    assert result.columns == ["a.b c", "other", "p`q"]
    assert sorted(result.collect()) == [(1, "u", 0.5), (2, "v", None)]


def test_fit_does_nothing(stored):
    model = SparkPrecalculatedModel(stored, "score")
    assert model.fit(None, None) is None
