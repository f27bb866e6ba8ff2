import datetime

import pytest
from pyspark.sql import Row, SparkSession
from pyspark.sql.functions import col
from pyspark.testing import assertDataFrameEqual

from morvik.config import set_config_value
from morvik.db.events import Events
from spark._names import column
from spark.datasets.builders.simple_dataset_builder import (
    DatasetError,
    SimpleSparkDatasetBuilder,
    _split_keeps_every_row,
)
from spark.datasets.simple_spark_dataset import SimpleSparkDataset

# Columns of the shared frame and what the column-kind guess makes of them over
# 4000 rows: flag and y (two values each) and colour (text) are categorical, id
# (all distinct) and amount (double) continuous. y, the last column, is the
# default target.
COLUMNS = ["id", "flag", "amount", "colour", "y"]


@pytest.fixture(scope="module")
def frame(rows_of):
    return rows_of(COLUMNS)


def check_jobs(count, ceiling):
    """No job where no guess is needed; otherwise one column-kind guess, at most two jobs."""
    if ceiling == 0:
        assert count == 0
    else:
        assert 0 < count <= ceiling


def state(builder):
    return {
        "target_name": builder.target_name,
        "feature_names": builder.feature_names,
        "categorical_features": builder.categorical_features,
        "continuous_features": builder.continuous_features,
        "target_categorical": builder.target_categorical,
    }


# --- state, reset and the one-attribute steps ---------------------------------


def test_new_builder_state_and_reset():
    builder = SimpleSparkDatasetBuilder()
    assert vars(builder) == {
        "feature_data": None,
        "name": "",
        "training_data": None,
        "validation_data": None,
        "test_data": None,
        "feature_names": [],
        "categorical_features": [],
        "continuous_features": [],
        "date_features": [],
        "id_features": [],
        "target_name": "",
        "prediction_name": None,
        "target_categorical": True,
        "splits": (),
    }
    with pytest.raises(AttributeError):
        builder.random_seed  # noqa: B018

    builder.add_feature_names(["a", "b"]).add_categorical_features(["a"]).add_train_test_valid_splits()
    handed_out = builder.categorical_features
    assert builder.reset() is builder
    assert handed_out == ["a"]
    assert builder.categorical_features == [] and builder.categorical_features is not handed_out
    assert builder.splits == () and builder.random_seed == 2
    lists = [builder.feature_names, builder.categorical_features, builder.continuous_features]
    assert len({id(x) for x in lists + [builder.date_features, builder.id_features]}) == 5


@pytest.mark.parametrize(
    "step, args, attribute, value",
    [
        ("add_name", ("n",), "name", "n"),
        ("add_target_name", ("t",), "target_name", "t"),
        ("add_prediction_name", ("p",), "prediction_name", "p"),
        ("add_feature_training_data", ("tr",), "training_data", "tr"),
        ("add_feature_validation_data", ("va",), "validation_data", "va"),
        ("add_feature_test_data", ("te",), "test_data", "te"),
        ("add_feature_data", ("all",), "feature_data", "all"),
        ("set_continuous_target", (), "target_categorical", False),
        ("set_categorical_target", (), "target_categorical", True),
    ],
)
def test_one_attribute_steps_chain(step, args, attribute, value):
    builder = SimpleSparkDatasetBuilder().set_continuous_target()
    assert getattr(builder, step)(*args) is builder
    assert getattr(builder, attribute) == value


def test_feature_names_are_kept_by_reference():
    names = ["a", "b"]
    assert SimpleSparkDatasetBuilder().add_feature_names(names).feature_names is names
    assert SimpleSparkDatasetBuilder().add_feature_names("amount").feature_names == ["amount"]


@pytest.mark.parametrize(
    "weights, expected",
    [
        ((0.6, 0.2, 0.2), (0.6, 0.2, 0.2)),
        ((0.8, 0.2, 0.0), (0.8, 0.2, 0.0)),
        # Added from the left these sum to 0.9999999999999999, so they are divided.
        ((0.7, 0.2, 0.1), (0.7000000000000001, 0.20000000000000004, 0.10000000000000002)),
        ((0.6, 0.3, 0.1), (0.6000000000000001, 0.30000000000000004, 0.10000000000000002)),
        ((2, 1, 1), (0.5, 0.25, 0.25)),
        ((3, 1, 0), (0.75, 0.25, 0.0)),
        ((1, 0, 0), (1, 0, 0)),
        ((), ()),
        ((0.5, 0.5), (0.5, 0.5)),
    ],
)
def test_split_weights(weights, expected):
    builder = SimpleSparkDatasetBuilder().add_train_test_valid_splits(weights, 7)
    assert builder.splits == expected
    assert [type(w) for w in builder.splits] == [type(w) for w in expected]
    assert builder.random_seed == 7
    if expected == weights:
        assert builder.splits is weights


def test_split_weights_defaults_list_and_seed():
    builder = SimpleSparkDatasetBuilder()
    assert builder.add_train_test_valid_splits() is builder
    assert builder.splits == (0.6, 0.2, 0.2) and builder.random_seed == 2
    weights = [0.5, 0.25, 0.25]
    assert builder.add_train_test_valid_splits(weights, None).splits is weights
    assert builder.random_seed is None


def test_split_weights_failure_keeps_previous_state():
    builder = SimpleSparkDatasetBuilder().add_train_test_valid_splits((2, 1, 1), 5)
    with pytest.raises(ZeroDivisionError):
        builder.add_train_test_valid_splits((0, 0, 0), 9)
    with pytest.raises(TypeError):
        builder.add_train_test_valid_splits(("a", "b"), 9)
    assert builder.splits == (0.5, 0.25, 0.25) and builder.random_seed == 5


# --- feature category steps -----------------------------------------------------


@pytest.fixture
def abcd():
    return SimpleSparkDatasetBuilder().add_feature_names(["a", "b", "c", "d"]).add_id_features(["d"])


def test_categorical_step_sets_complement(abcd):
    categorical = abcd.categorical_features
    continuous = abcd.continuous_features
    given = ["b", "a"]
    assert abcd.add_categorical_features(given) is abcd
    assert abcd.categorical_features == ["b", "a"] and abcd.categorical_features is categorical
    assert abcd.categorical_features is not given
    assert abcd.continuous_features == ["c"] and abcd.continuous_features is continuous


def test_continuous_step_deduplicates_and_sets_complement(abcd):
    assert abcd.add_continuous_features(["c", "a", "a"]) is abcd
    # Distinct names in the feature names' order, so a rebuild gives the same lists.
    assert abcd.continuous_features == ["a", "c"]
    assert abcd.categorical_features == ["b"]


def test_empty_role_list_gives_every_other_feature_the_other_role(abcd):
    abcd.add_date_features(["c"])
    assert abcd.add_categorical_features([]).continuous_features == ["a", "b"]
    assert abcd.add_continuous_features([]).categorical_features == ["a", "b"]


def test_id_and_date_steps_keep_repeats_and_exclude_from_other_roles(abcd):
    abcd.add_categorical_features(["a", "b"]).add_date_features(["c"])
    assert abcd.continuous_features == []
    assert abcd.add_id_features(["a", "a"]).id_features == ["a", "a"]
    # The host's exclusion takes the name out of the categorical list; the id
    # step recomputes no complement, so d (no longer an id) has no role yet.
    assert abcd.categorical_features == ["b"] and abcd.continuous_features == []
    assert abcd.add_date_features(["b", "b"]).date_features == ["b", "b"]
    assert abcd.categorical_features == [] and abcd.id_features == ["a", "a"]


@pytest.mark.parametrize(
    "step", ["add_id_features", "add_date_features", "add_categorical_features", "add_continuous_features"]
)
@pytest.mark.parametrize(
    "names, message",
    [
        (["x", "a", "x"], "The features {'x'} are not in the set"),
        (["y", "a", "x", "y"], "The features {'y', 'x'} are not in the set"),
        (["it's"], 'The features {"it\'s"} are not in the set'),
    ],
)
def test_category_steps_refuse_unknown_names(abcd, step, names, message):
    before = {k: list(v) for k, v in vars(abcd).items() if isinstance(v, list)}
    with pytest.raises(DatasetError) as raised:
        getattr(abcd, step)(names)
    assert raised.value.args == (message,)
    assert {k: v for k, v in vars(abcd).items() if isinstance(v, list)} == before


def test_category_steps_before_feature_names():
    builder = SimpleSparkDatasetBuilder()
    with pytest.raises(DatasetError, match=r"^The features \{'a'\} are not in the set$"):
        builder.add_categorical_features(["a"])
    assert builder.add_categorical_features([]).continuous_features == []


@pytest.mark.parametrize(
    "step, attribute",
    [
        ("add_id_features", "id_features"),
        ("add_date_features", "date_features"),
        ("add_categorical_features", "categorical_features"),
        ("add_continuous_features", "continuous_features"),
    ],
)
def test_category_steps_take_one_name_as_text(step, attribute):
    builder = SimpleSparkDatasetBuilder().add_feature_names(["amount", "colour"])
    assert getattr(getattr(builder, step)("colour"), attribute) == ["colour"]


# Ten names in no sorted order: a list that went through a set would come out
# in an order that changes with the interpreter's string hashing.
SCATTERED = ["k", "c", "x", "a", "q", "m", "b", "z", "e", "t"]


@pytest.mark.parametrize(
    "step, role, stored, complement",
    [
        ("add_categorical_features", "categorical_features", ["m", "k", "m"], "continuous_features"),
        ("add_continuous_features", "continuous_features", ["k", "m"], "categorical_features"),
    ],
)
def test_role_lists_keep_a_stable_order(step, role, stored, complement):
    builder = SimpleSparkDatasetBuilder().add_feature_names(list(SCATTERED))
    getattr(builder.add_id_features(["x"]).add_date_features(["q"]), step)(["m", "k", "m"])
    assert getattr(builder, role) == stored
    assert getattr(builder, complement) == ["c", "a", "b", "z", "e", "t"]


# --- build ---------------------------------------------------------------------


def test_build_passes_the_builder_state(spark_session, recorded):
    training = spark_session.range(3)
    builder = (
        SimpleSparkDatasetBuilder()
        .add_feature_names(["a"])
        .add_categorical_features(["a"])
        .add_target_name("t")
        .add_prediction_name("p")
        .add_name("n")
        .set_continuous_target()
        .add_feature_training_data(training)
        .add_feature_validation_data("va")
        .add_feature_test_data("te")
    )
    first = builder.build()
    assert first.kwargs == {
        "training_data": training,
        "validation_data": "va",
        "testing_data": "te",
        "feature_names": ["a"],
        "categorical_features": ["a"],
        "continuous_features": [],
        "id_features": [],
        "date_features": [],
        "target_name": "t",
        "prediction_name": "p",
        "target_categorical": False,
        "name": "n",
    }
    assert first.kwargs["training_data"] is training
    assert first.kwargs["feature_names"] is builder.feature_names
    assert first.kwargs["categorical_features"] is builder.categorical_features
    assert (first.kwargs["prediction_name"], first.kwargs["target_categorical"]) == ("p", False)
    assert builder.build() is not first


def _jobs_of_build(builder, count_jobs, built):
    """The Spark jobs of ``builder.build()``, which builds when ``built`` and otherwise finds no data."""
    with count_jobs() as counted:
        if built:
            builder.build()
        else:
            with pytest.raises(DatasetError, match=r"^No training, test or validation data provided\.$"):
                builder.build()
    return counted.count


@pytest.mark.parametrize(
    "segments, jobs, built",
    [
        (("rows", None, None), 1, True),
        (("rows", "rows", "rows"), 1, True),
        ((None, None, "rows"), 1, True),
        (("empty", None, "rows"), 2, True),
        (("empty", "empty", "rows"), 3, True),
        (("empty", "empty", "empty"), 3, False),
        ((None, None, None), 0, False),
    ],
)
def test_build_empty_data_check(spark_session, recorded, count_jobs, segments, jobs, built):
    made = {None: None, "rows": spark_session.range(10), "empty": spark_session.range(10).where("id < 0")}
    training, validation, testing = (made[s] for s in segments)
    builder = (
        SimpleSparkDatasetBuilder()
        .add_feature_training_data(training)
        .add_feature_validation_data(validation)
        .add_feature_test_data(testing)
    )
    assert _jobs_of_build(builder, count_jobs, built) == jobs


# Weights whose normalised running sums reach 1.0 and two that end a rounding either side of it.
@pytest.mark.parametrize(
    "weights",
    [(0.6, 0.2, 0.2), (1, 1, 1), (0, 0, 1), (0.7, 0.2, 0.1), (0.2, 11, 30), (0.6, 0.5, 0.4209186792090759)],
)
def test_split_coverage_agrees_with_the_bounds_spark_draws_in(spark_session, weights):
    last = spark_session.range(3).randomSplit([float(w) for w in weights], 1)[-1]
    upper = last._jdf.queryExecution().analyzed().upperBound()
    assert _split_keeps_every_row(weights) == (upper >= 1.0)


@pytest.mark.parametrize(
    "weights, rows, jobs, built",
    [
        # The split frame is read for a row: one job, whichever segments are empty.
        ((0.0, 0.0, 1.0), 10, 1, True),
        ((0.6, 0.2, 0.2), 0, 1, False),
        # Stored as (0.5555555555555556, 0.22222222222222227, 0.22222222222222227), whose sums
        # end below 1.0: the segments are read, up to the first with a row.
        ((0.5, 0.2, 0.2), 10, 1, True),
        ((0.5, 0.2, 0.2), 0, 3, False),
    ],
)
def test_build_empty_check_of_a_split(spark_session, recorded, count_jobs, weights, rows, jobs, built):
    frame = spark_session.range(10).where(f"id < {rows}")
    builder = SimpleSparkDatasetBuilder().add_feature_data(frame).add_train_test_valid_splits(weights)
    assert _jobs_of_build(builder, count_jobs, built) == jobs


def test_build_splits_feature_data(spark_session, recorded):
    data = spark_session.range(200)
    builder = (
        SimpleSparkDatasetBuilder()
        .add_feature_data(data)
        .add_feature_training_data("replaced")
        .add_train_test_valid_splits((0.5, 0.3, 0.2), 11)
    )
    dataset = builder.build()
    parts = [builder.training_data, builder.validation_data, builder.test_data]
    given = [dataset.kwargs[k] for k in ("training_data", "validation_data", "testing_data")]
    assert all(a is b for a, b in zip(given, parts, strict=True))
    assert all(p.count() > 0 for p in parts)
    assertDataFrameEqual(parts[0].union(parts[1]).union(parts[2]), data)
    # The seed makes the split repeatable.
    assertDataFrameEqual(builder.build().kwargs["training_data"], parts[0])


def test_build_ignores_feature_data_without_splits(spark_session, recorded, count_jobs):
    builder = SimpleSparkDatasetBuilder().add_feature_data(spark_session.range(3))
    with count_jobs() as counted, pytest.raises(DatasetError):
        builder.build()
    assert counted.count == 0
    # Split weights without feature data: the segments set directly are used.
    validation = spark_session.range(3)
    builder = (
        SimpleSparkDatasetBuilder().add_train_test_valid_splits().add_feature_validation_data(validation)
    )
    assert builder.build().kwargs["validation_data"] is validation


@pytest.mark.parametrize(
    "weights, message",
    [
        ((0.5, 0.5), "not enough values to unpack (expected 3, got 2)"),
        ((0.25, 0.25, 0.25, 0.25), "too many values to unpack (expected 3)"),
    ],
)
def test_build_needs_three_split_parts(spark_session, recorded, weights, message):
    builder = (
        SimpleSparkDatasetBuilder()
        .add_feature_data(spark_session.range(8))
        .add_feature_training_data("kept")
        .add_train_test_valid_splits(weights)
    )
    with pytest.raises(ValueError) as raised:
        builder.build()
    assert str(raised.value) == message
    assert (builder.training_data, builder.validation_data, builder.test_data) == ("kept", None, None)


# --- from_spark_dataframe ----------------------------------------------------------


@pytest.mark.parametrize(
    "kwargs, expected, jobs",
    [
        # Nothing given: one guess over the whole frame (at most two jobs) judges the target too.
        (
            {},
            ("y", ["id", "flag", "amount", "colour"], ["colour", "flag"], ["id", "amount"], True),
            2,
        ),
        (
            {"target_feature": ""},
            ("y", ["id", "flag", "amount", "colour"], ["colour", "flag"], ["id", "amount"], True),
            2,
        ),
        (
            {"target_feature": "amount"},
            ("amount", ["id", "flag", "colour", "y"], ["colour", "flag", "y"], ["id"], False),
            2,
        ),
        # The target listed as categorical: no guess at all.
        (
            {"target_feature": "flag", "cat_features": ["colour", "flag"], "cont_features": ["id"]},
            ("flag", ["id", "amount", "colour", "y"], ["colour"], ["id", "amount", "y"], True),
            0,
        ),
        # A given list without the target keeps its order and repeats; the target alone is guessed.
        (
            {"target_feature": "amount", "cat_features": ["y", "colour", "y"]},
            ("amount", ["id", "flag", "colour", "y"], ["y", "colour", "y"], ["id", "flag"], False),
            0,
        ),
        (
            {"target_feature": "colour", "cat_features": []},
            ("colour", ["id", "flag", "amount", "y"], [], ["id", "flag", "amount", "y"], True),
            0,
        ),
        (
            {"target_feature": "id", "cat_features": ["flag"]},
            ("id", ["flag", "amount", "colour", "y"], ["flag"], ["amount", "colour", "y"], False),
            2,
        ),
        # Continuous names given: every other column is a candidate, in column order.
        (
            {"cont_features": ["amount", "id"]},
            ("y", ["id", "flag", "amount", "colour"], ["flag", "colour"], ["id", "amount"], True),
            2,
        ),
        # Id or date names given, even empty ones, sort and de-duplicate the candidates.
        (
            {"cat_features": ["flag", "colour", "flag"], "id_features": []},
            ("y", ["id", "flag", "amount", "colour"], ["colour", "flag"], ["id", "amount"], True),
            2,
        ),
        (
            {"cont_features": ["amount"], "id_features": ["id"], "date_features": ["flag"]},
            ("y", ["id", "flag", "amount", "colour"], ["colour"], ["amount"], True),
            2,
        ),
    ],
)
def test_from_spark_dataframe_roles(frame, count_jobs, kwargs, expected, jobs):
    given = {k: list(v) if isinstance(v, list) else v for k, v in kwargs.items()}
    with count_jobs() as counted:
        builder = SimpleSparkDatasetBuilder.from_spark_dataframe(frame, **given)
    check_jobs(counted.count, jobs)
    target, features, categorical, continuous, target_categorical = expected
    assert state(builder) == {
        "target_name": target,
        "feature_names": features,
        "categorical_features": categorical,
        "continuous_features": continuous,
        "target_categorical": target_categorical,
    }
    assert given == kwargs  # the caller's lists are untouched
    assert builder.feature_data is frame
    assert (builder.training_data, builder.validation_data, builder.test_data) == (None, None, None)


def test_from_spark_dataframe_other_state(frame):
    builder = SimpleSparkDatasetBuilder.from_spark_dataframe(
        frame,
        (2, 1, 1),
        "y",
        "flag",
        ["flag", "colour"],
        None,
        ["id"],
        None,
        "named",
        random_seed=7,
    )
    assert builder.splits == (0.5, 0.25, 0.25) and builder.random_seed == 7
    assert builder.name == "named" and builder.id_features == ["id"] and builder.date_features == []
    # The prediction column stays a feature with a role of its own.
    assert builder.prediction_name == "flag" and "flag" in builder.feature_names
    assert builder.categorical_features == ["colour", "flag"]

    plain = SimpleSparkDatasetBuilder.from_spark_dataframe(frame, cat_features=["y"])
    assert (plain.name, plain.prediction_name, plain.splits, plain.random_seed) == (
        "",
        None,
        (0.6, 0.2, 0.2),
        2,
    )


def test_from_spark_dataframe_makes_the_calling_class(frame):
    class Sub(SimpleSparkDatasetBuilder):
        pass

    assert type(Sub.from_spark_dataframe(frame, cat_features=["y"])) is Sub


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"target_feature": "nope"}, "Target feature nope not present in dataframe."),
        ({"cat_features": ["y", "y"]}, "The features {'y'} are not in the set"),
        ({"cat_features": ["y"], "id_features": ["y"]}, "The features {'y'} are not in the set"),
        ({"cat_features": ["y"], "date_features": ["nope"]}, "The features {'nope'} are not in the set"),
        # A misspelt continuous name is refused like a categorical one, before any guess.
        ({"cont_features": ["amount", "nope", "no"]}, "The features {'nope', 'no'} are not in the set"),
        ({"cat_features": ["y"], "cont_features": ["nope"]}, "The features {'nope'} are not in the set"),
        (
            {"target_feature": "nope", "cont_features": ["nope"]},
            "Target feature nope not present in dataframe.",
        ),
    ],
)
def test_from_spark_dataframe_refusals(frame, count_jobs, kwargs, message):
    with count_jobs() as counted, pytest.raises(DatasetError) as raised:
        SimpleSparkDatasetBuilder.from_spark_dataframe(frame, **kwargs)
    assert raised.value.args == (message,)
    assert counted.count == 0


def roles(builder):
    return {**state(builder), "id_features": builder.id_features, "date_features": builder.date_features}


@pytest.mark.parametrize(
    "parameter, name",
    [
        ("cat_features", "colour"),
        ("cont_features", "amount"),
        ("id_features", "id"),
        ("date_features", "colour"),
    ],
)
@pytest.mark.parametrize("factory", ["from_spark_dataframe", "from_split_spark_dataframes"])
def test_factories_take_one_name_as_text(frame, halves, factory, parameter, name):
    frames = [frame] if factory == "from_spark_dataframe" else list(halves)
    make = getattr(SimpleSparkDatasetBuilder, factory)
    assert roles(make(*frames, **{parameter: name})) == roles(make(*frames, **{parameter: [name]}))


def test_from_spark_dataframe_converts_date_columns(spark_session):
    df = spark_session.createDataFrame([("2024-03-01", "01/02/2023", 1)], ["day", "the.day", "y"])
    builder = SimpleSparkDatasetBuilder.from_spark_dataframe(
        df, cat_features=["y"], date_features=["day"], convert_date_cols=True
    )
    assert builder.feature_data.first()["day"] == datetime.datetime(2024, 3, 1)
    assert builder.date_features == ["day"] and builder.categorical_features == []
    assert builder.continuous_features == ["the.day"]
    unconverted = SimpleSparkDatasetBuilder.from_spark_dataframe(
        df, cat_features=["y"], date_features=["day"], convert_date_cols=False
    )
    assert unconverted.feature_data is df
    one_name = SimpleSparkDatasetBuilder.convert_date_columns(df, "day", convert_date_cols=True)
    assert one_name.first()["day"] == datetime.datetime(2024, 3, 1)


def test_convert_date_columns(spark_session, ansi):
    df = spark_session.createDataFrame([("01/02/2023", "2024-03-01", "x")], ["the.day", "plain", "other"])
    assert SimpleSparkDatasetBuilder.convert_date_columns(df, ["plain"]) is df
    assert SimpleSparkDatasetBuilder.convert_date_columns(df, None, True) is df
    assert SimpleSparkDatasetBuilder().convert_date_columns(df, ["nope"], True) is df

    converted = SimpleSparkDatasetBuilder.convert_date_columns(
        df, ["the.day", "nope"], convert_date_cols=True, datetime_format="dd/MM/yyyy"
    )
    assert converted.columns == df.columns
    assert converted.first().asDict() == {
        "the.day": datetime.datetime(2023, 2, 1),
        "plain": "2024-03-01",
        "other": "x",
    }
    plain = SimpleSparkDatasetBuilder.convert_date_columns(df, ["plain"], True)
    assert plain.first()["plain"] == datetime.datetime(2024, 3, 1)


# --- from_split_spark_dataframes ---------------------------------------------------


@pytest.mark.parametrize(
    "kwargs, expected, jobs",
    [
        # The guess over the united frame, without the target and the prediction column.
        ({}, (["id", "flag", "amount", "colour"], ["colour", "flag"], ["id", "amount"], True), 2),
        # The prediction column stays a feature; left out of the guess, it is continuous.
        (
            {"prediction_feature": "flag"},
            (["id", "flag", "amount", "colour"], ["colour"], ["id", "flag", "amount"], True),
            2,
        ),
        (
            {"target_feature": "amount"},
            (["id", "flag", "colour", "y"], ["colour", "flag", "y"], ["id"], False),
            2,
        ),
        (
            {"cat_features": ["y", "colour"], "cont_features": ["flag"]},
            (["id", "flag", "amount", "colour"], ["colour"], ["id", "flag", "amount"], True),
            0,
        ),
        (
            {"cat_features": ["colour", "id", "colour"]},
            (["id", "flag", "amount", "colour"], ["colour", "id", "colour"], ["flag", "amount"], True),
            2,
        ),
        (
            {"cont_features": ["amount"], "prediction_feature": "flag"},
            (["id", "flag", "amount", "colour"], ["id", "colour"], ["flag", "amount"], True),
            2,
        ),
        (
            {"cat_features": ["colour", "flag", "colour"], "date_features": []},
            (["id", "flag", "amount", "colour"], ["colour", "flag"], ["id", "amount"], True),
            2,
        ),
        (
            {"id_features": ["id"], "date_features": ["amount"]},
            (["id", "flag", "amount", "colour"], ["colour", "flag"], [], True),
            2,
        ),
    ],
)
def test_from_split_spark_dataframes_roles(halves, count_jobs, kwargs, expected, jobs):
    training, validation = halves
    given = {k: list(v) if isinstance(v, list) else v for k, v in kwargs.items()}
    with count_jobs() as counted:
        builder = SimpleSparkDatasetBuilder.from_split_spark_dataframes(training, validation, **given)
    check_jobs(counted.count, jobs)
    features, categorical, continuous, target_categorical = expected
    assert state(builder) == {
        "target_name": kwargs.get("target_feature", "y"),
        "feature_names": features,
        "categorical_features": categorical,
        "continuous_features": continuous,
        "target_categorical": target_categorical,
    }
    assert given == kwargs
    assert builder.training_data is training and builder.validation_data is validation
    assert builder.test_data.columns == COLUMNS and builder.test_data.count() == 0
    assert builder.prediction_name == kwargs.get("prediction_feature")
    assert (builder.feature_data, builder.splits, hasattr(builder, "random_seed")) == (None, (), False)


def test_from_split_only_validation(spark_session):
    validation = spark_session.createDataFrame([(1, "a", 2.5)], ["n", "s", "target"])

    class Sub(SimpleSparkDatasetBuilder):
        pass

    builder = Sub.from_split_spark_dataframes(validation=validation, cat_features=["s"], dataset_name="v")
    assert type(builder) is Sub and builder.name == "v"
    assert builder.target_name == "target" and builder.target_categorical is False
    assert builder.training_data is not builder.test_data
    for empty in (builder.training_data, builder.test_data):
        assert empty.schema == validation.schema and empty.count() == 0


def test_from_split_without_active_session(spark_session, monkeypatch):
    # A thread without an active session fills the missing segments on the frame's own session.
    validation = spark_session.createDataFrame([(1, 2)], ["n", "target"])
    monkeypatch.setattr(SparkSession, "getActiveSession", classmethod(lambda cls: None))
    builder = SimpleSparkDatasetBuilder.from_split_spark_dataframes(validation=validation, cat_features=[])
    assert builder.training_data.sparkSession is validation.sparkSession
    assert builder.training_data.count() == 0


def test_from_split_without_frames_fails_in_spark():
    with pytest.raises(ValueError):
        SimpleSparkDatasetBuilder.from_split_spark_dataframes()


@pytest.mark.parametrize("position", [0, 1, 2])
def test_from_split_refuses_repeated_columns(frame, count_jobs, position):
    frames = [frame, frame, frame]
    frames[position] = frame.select("id", "y", col("y"))
    segment = ["training", "validation", "testing"][position]
    with count_jobs() as counted, pytest.raises(DatasetError) as raised:
        SimpleSparkDatasetBuilder.from_split_spark_dataframes(*frames)
    assert raised.value.args == (f"Duplicate columns in {segment} dataframe.",)
    assert counted.count == 0


@pytest.mark.parametrize(
    "validation, testing, message",
    [
        (["id", "y", "extra"], None, "Validation dataframe contains columns not in training dataframe"),
        (["id", "wrong"], None, "Validation dataframe contains columns not in training dataframe"),
        (None, ["y", "wrong"], "Testing dataframe contains columns not in training dataframe"),
        (["y", "id"], ["id", "wrong"], "Testing dataframe contains columns not in training dataframe"),
    ],
)
def test_from_split_refuses_foreign_columns(spark_session, count_jobs, validation, testing, message):
    def make(names):
        return None if names is None else spark_session.createDataFrame([tuple(range(len(names)))], names)

    with count_jobs() as counted, pytest.raises(DatasetError) as raised:
        SimpleSparkDatasetBuilder.from_split_spark_dataframes(
            make(["id", "y"]), make(validation), make(testing)
        )
    assert raised.value.args == (message,)
    assert counted.count == 0


def test_from_split_brings_columns_into_training_order(spark_session):
    # Each column holds values of its own, so a column united by position shows.
    training = spark_session.createDataFrame([Row(**{"n": 1, "s.x": "t", "f": 0.5, "y": 0})])
    validation = spark_session.createDataFrame([Row(**{"f": 1.5, "y": 1, "n": 2, "s.x": "v"})])
    testing = spark_session.createDataFrame([Row(**{"y": 0, "s.x": "w", "f": 2.5, "n": 3})])
    builder = SimpleSparkDatasetBuilder.from_split_spark_dataframes(
        training, validation, testing, target_feature="y", cat_features=["s.x"]
    )
    expected = spark_session.createDataFrame(
        [(1, "t", 0.5, 0), (2, "v", 1.5, 1), (3, "w", 2.5, 0)], training.schema
    )
    for part in (builder.validation_data, builder.test_data):
        assert part.columns == training.columns
    assertDataFrameEqual(
        builder.training_data.union(builder.validation_data).union(builder.test_data), expected
    )
    assert builder.feature_names == ["n", "s.x", "f"]

    dataset = SimpleSparkDatasetBuilder.datasets(
        training, None, validation, None, testing, label="y", cat_col=["s.x"], register_creation=False
    )
    features = [column(n) for n in ("n", "s.x", "f")]
    assertDataFrameEqual(dataset.features_validation, expected.where("n = 2").select(features))
    assertDataFrameEqual(dataset.features_testing, expected.where("n = 3").select(features))


@pytest.mark.parametrize(
    "kwargs, message, jobs",
    [
        ({"target_feature": ""}, "Target feature  not present in dataframe.", 0),
        ({"target_feature": "nope"}, "Target feature nope not present in dataframe.", 0),
        ({"prediction_feature": "nope"}, "Prediction feature nope not present in dataframe.", 0),
        (
            {"prediction_feature": "y"},
            "The prediction column cannot be the same as the target/label column",
            0,
        ),
        ({"cat_features": ["y"], "id_features": ["y"]}, "The features {'y'} are not in the set", 0),
        ({"cont_features": ["nope", "amount"]}, "The features {'nope'} are not in the set", 0),
    ],
)
def test_from_split_refusals(halves, count_jobs, kwargs, message, jobs):
    with count_jobs() as counted, pytest.raises(DatasetError) as raised:
        SimpleSparkDatasetBuilder.from_split_spark_dataframes(*halves, **kwargs)
    assert raised.value.args == (message,)
    check_jobs(counted.count, jobs)


def test_from_split_converts_date_columns_of_every_frame(spark_session):
    frames = [spark_session.createDataFrame([(f"2024-01-0{i + 1}", i)], ["day", "y"]) for i in range(3)]
    builder = SimpleSparkDatasetBuilder.from_split_spark_dataframes(
        *frames, cat_features=["y"], date_features=["day"], convert_date_cols=True
    )
    parts = [builder.training_data, builder.validation_data, builder.test_data]
    assert [p.first()["day"] for p in parts] == [datetime.datetime(2024, 1, i + 1) for i in range(3)]
    assert builder.date_features == ["day"] and builder.categorical_features == []
    kept = SimpleSparkDatasetBuilder.from_split_spark_dataframes(
        *frames, cat_features=["y"], date_features=["day"]
    )
    assert kept.training_data is frames[0]


# --- dataset and datasets ----------------------------------------------------------


@pytest.mark.parametrize("register_creation, events", [(False, 0), (None, 0), (0, 0), (1, 1)])
def test_register_creation(spark_session, frame, created, register_creation, events):
    SimpleSparkDatasetBuilder.dataset(frame, cat_col=["y"], register_creation=register_creation)
    validation = spark_session.createDataFrame([(1, 0)], ["n", "y"])
    SimpleSparkDatasetBuilder.datasets(
        validation_features=validation, cat_col=["y"], register_creation=register_creation
    )
    assert len(created) == 2 * events


def test_dataset_refusals_come_first(frame, created, count_jobs):
    with count_jobs() as counted:
        with pytest.raises(
            DatasetError, match="^The prediction column cannot be the same as the target/label"
        ):
            SimpleSparkDatasetBuilder.dataset("not a frame", target=frame, label="y", prediction="y")
        with pytest.raises(
            ValueError, match="^For a spark dataset the target should be in the same dataframe"
        ):
            SimpleSparkDatasetBuilder.dataset(frame, target=frame, prediction="y")
        with pytest.raises(DatasetError, match="^Target feature nope not present in dataframe.$"):
            SimpleSparkDatasetBuilder.dataset(frame, label="nope")
    assert counted.count == 0
    assert created == []


@pytest.mark.parametrize("segment", ["training", "validation", "testing"])
def test_datasets_refuses_target_frames(frame, created, segment):
    # The target frames are tested before the prediction column.
    with pytest.raises(ValueError) as raised:
        SimpleSparkDatasetBuilder.datasets(frame, label="y", prediction="y", **{f"{segment}_target": frame})
    assert str(raised.value) == (
        f"For a spark dataset the {segment} target should be in the same dataframe as the features"
    )
    with pytest.raises(DatasetError, match="^The prediction column cannot be the same"):
        SimpleSparkDatasetBuilder.datasets(frame, label="y", prediction="y")
    assert created == []


def test_datasets_builds_from_split_frames(halves, created):
    training, validation = halves
    dataset = SimpleSparkDatasetBuilder.datasets(
        training, None, validation, cat_col=["y", "colour"], id_col=["id"], name="split"
    )
    assert created == [(Events.DATASET_CREATED, dataset)]
    assert dataset.name == "split" and dataset.target_name == "y"
    assert set(dataset.categorical_features) == {"colour"}
    assert (dataset.number_of_training_samples, dataset.number_of_validation_samples) == (2000, 2000)

    with pytest.raises(ValueError):
        SimpleSparkDatasetBuilder.datasets()
    assert len(created) == 1


def test_datasets_with_a_prediction_column_constructs(halves, created):
    training, validation = halves
    dataset = SimpleSparkDatasetBuilder.datasets(
        training, None, validation, cat_col=["y", "colour"], prediction="flag", register_creation=False
    )
    assert created == []
    assert dataset.prediction_name == "flag" and dataset.has_predictions
    assert "flag" not in dataset.all_feature_names
    assert dataset.prediction.columns == ["flag"]


def test_one_call_operations_build_through_the_simple_builder(frame, spark_session):
    class Sub(SimpleSparkDatasetBuilder):
        @classmethod
        def from_spark_dataframe(cls, *args, **kwargs):
            raise AssertionError("the subclass's factory is not used")

        @classmethod
        def from_split_spark_dataframes(cls, *args, **kwargs):
            raise AssertionError("the subclass's factory is not used")

    assert isinstance(Sub.dataset(frame, cat_col=["y"], register_creation=False), SimpleSparkDataset)
    validation = spark_session.createDataFrame([(1, 0)], ["n", "y"])
    assert isinstance(
        Sub.datasets(validation_features=validation, register_creation=False), SimpleSparkDataset
    )


def test_dataset_takes_left_out_arguments_from_the_configuration(frame, monkeypatch):
    set_config_value("label", "colour")
    set_config_value("train_valid_test_splits", (0.5, 0.0, 0.5))
    dataset = SimpleSparkDatasetBuilder.dataset(frame, cat_col=["colour"], register_creation=False)
    assert dataset.target_name == "colour"
    assert dataset.number_of_validation_samples == 0 and dataset.number_of_testing_samples > 0
    # What the caller gives wins over the configuration.
    assert SimpleSparkDatasetBuilder.dataset(frame, label="y", register_creation=False).target_name == "y"

    monkeypatch.setenv("MORVIK_NAME", "from-env")
    assert SimpleSparkDatasetBuilder.dataset(frame, register_creation=False).name == "from-env"


def test_datasets_takes_left_out_arguments_from_the_dataset_section(halves, created, monkeypatch):
    training, validation = halves
    set_config_value("label", "ignored: not the dataset section")
    set_config_value("label", "flag", section="dataset")
    monkeypatch.setenv("MORVIK_DATASET__REGISTER_CREATION", "false")
    dataset = SimpleSparkDatasetBuilder.datasets(training, None, validation, cat_col=["flag"])
    assert dataset.target_name == "flag" and dataset.target_categorical is True
    assert created == []


def test_one_call_operations_take_one_name_as_text(frame, halves):
    dataset = SimpleSparkDatasetBuilder.dataset(frame, cat_col="colour", id_col="id", register_creation=False)
    assert dataset.categorical_features == ("colour",) and dataset.id_feature_names == ("id",)
    training, validation = halves
    datasets = SimpleSparkDatasetBuilder.datasets(
        training, None, validation, cont_col="amount", register_creation=False
    )
    assert datasets.continuous_features == ("amount",)


def test_names_and_split_weights_from_the_environment(frame, halves, monkeypatch):
    # The environment gives one name as plain text and the weights as whole numbers.
    monkeypatch.setenv("MORVIK_ID_COL", "id")
    monkeypatch.setenv("MORVIK_CAT_COL", "colour")
    monkeypatch.setenv("MORVIK_TRAIN_VALID_TEST_SPLITS", "[1, 0, 0]")
    dataset = SimpleSparkDatasetBuilder.dataset(frame, register_creation=False)
    assert dataset.id_feature_names == ("id",) and dataset.categorical_features == ("colour",)
    assert dataset.number_of_training_samples == 4000

    monkeypatch.setenv("MORVIK_DATASET__DATE_COL", "amount")
    monkeypatch.setenv("MORVIK_DATASET__CAT_COL", "flag")
    training, validation = halves
    datasets = SimpleSparkDatasetBuilder.datasets(training, None, validation, register_creation=False)
    assert datasets.categorical_features == ("flag",)
    assert "amount" not in datasets.continuous_features
