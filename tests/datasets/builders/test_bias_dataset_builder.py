import pytest

from morvik.biasparams import BiasParams
from morvik.config import set_config_value
from morvik.db.events import Events
from spark.datasets.bias_spark_dataset import BiasSparkDataset
from spark.datasets.builders.bias_dataset_builder import BiasSparkDatasetBuilder
from spark.datasets.builders.simple_dataset_builder import DatasetError, SimpleSparkDatasetBuilder

NO_PROTECTED = "No protected feature specified. You might want to use a SimpleDataset."


@pytest.fixture(scope="module")
def frame(rows_of):
    return rows_of(["id", "group", "flag", "amount", "y"])


# --- state, steps and build -------------------------------------------------------


def test_state_reset_and_steps():
    builder = BiasSparkDatasetBuilder()
    assert (builder.protected_name, builder.retain_protected_feature) == (None, False)
    assert builder.add_protected_name("group") is builder
    assert builder.set_retain_protected_feature(True) is builder
    chained = (
        builder.add_train_test_valid_splits((2, 1, 1), 9).add_feature_names(["a"]).add_protected_name("g")
    )
    assert chained is builder and builder.protected_name == "g"

    assert builder.reset() is builder
    fresh = vars(SimpleSparkDatasetBuilder())
    fresh.update(protected_name=None, retain_protected_feature=False, random_seed=9)
    assert vars(builder) == fresh


def test_build_passes_the_builder_state(spark_session, recorded, count_jobs):
    training = spark_session.range(5)
    builder = (
        BiasSparkDatasetBuilder()
        .add_feature_names(["a", "g"])
        .add_categorical_features(["a"])
        .add_target_name("t")
        .add_protected_name("g")
        .set_retain_protected_feature(1)
        .add_feature_training_data(training)
        .add_feature_test_data("te")
    )
    with count_jobs() as counted:
        dataset = builder.build()
    assert counted.count == 1  # the training segment has rows: nothing else is counted
    assert dataset.kwargs == {
        "training_data": training,
        "validation_data": None,
        "testing_data": "te",
        "feature_names": ["a", "g"],
        "categorical_features": ["a"],
        "continuous_features": ["g"],
        "id_features": [],
        "date_features": [],
        "target_name": "t",
        "prediction_name": None,
        "target_categorical": True,
        "protected_name": "g",
        "retain_protected_feature": 1,
        "name": "",
    }
    assert dataset.kwargs["training_data"] is training
    assert type(dataset.kwargs["retain_protected_feature"]) is int
    assert builder.build() is not dataset


def test_build_split_and_empty_check(spark_session, recorded, count_jobs):
    builder = BiasSparkDatasetBuilder().add_feature_data(spark_session.range(50))
    with count_jobs() as counted, pytest.raises(DatasetError, match=r"^No training, test or validation data"):
        builder.build()
    assert counted.count == 0
    builder.add_train_test_valid_splits((0.8, 0.2, 0.0))
    dataset = builder.build()
    assert dataset.kwargs["testing_data"] is builder.test_data and builder.test_data.count() == 0
    assert builder.training_data.count() + builder.validation_data.count() == 50
    builder.reset()
    assert builder.splits == () and builder.random_seed == 2
    with pytest.raises(ValueError, match=r"^not enough values to unpack \(expected 3, got 2\)$"):
        builder.add_feature_data(spark_session.range(4)).add_train_test_valid_splits((0.5, 0.5)).build()


def test_build_without_protected_name_is_refused_by_the_dataset(spark_session):
    frame = spark_session.createDataFrame([(1, 0)], ["a", "y"])
    builder = (
        BiasSparkDatasetBuilder()
        .add_feature_names(["a"])
        .add_categorical_features(["a"])
        .add_target_name("y")
        .add_feature_training_data(frame)
    )
    with pytest.raises(ValueError):
        builder.build()


# --- factories -----------------------------------------------------------------------


@pytest.mark.parametrize(
    "kwargs, message",
    [
        (
            {"target_feature": "nope", "protected_feature": "nope"},
            "Target feature nope not present in dataframe.",
        ),
        ({"target_feature": "nope"}, "Target feature nope not present in dataframe."),
        ({"target_feature": "y"}, NO_PROTECTED),
        ({"target_feature": ""}, NO_PROTECTED),
        ({"protected_feature": "nope"}, "Protected feature nope not present in dataframe."),
        (
            {"protected_feature": "nope", "cont_features": ["nope"]},
            "Protected feature nope not present in dataframe.",
        ),
        (
            {"protected_feature": "group", "cont_features": ["nope"]},
            "The features {'nope'} are not in the set",
        ),
    ],
)
def test_from_spark_dataframe_refusals_in_order(frame, count_jobs, kwargs, message):
    with count_jobs() as counted, pytest.raises(DatasetError) as raised:
        BiasSparkDatasetBuilder.from_spark_dataframe(frame, **kwargs)
    assert raised.value.args == (message,)
    assert counted.count == 0


@pytest.mark.parametrize(
    "missing_in, message",
    [
        ((0,), "Protected feature group not present in training dataframe."),
        ((1, 2), "Protected feature group not present in validation dataframe."),
        ((2,), "Protected feature group not present in testing dataframe."),
    ],
)
def test_from_split_refusals_in_order(frame, count_jobs, missing_in, message):
    frames = [frame.drop("group") if i in missing_in else frame for i in range(3)]
    with count_jobs() as counted, pytest.raises(DatasetError) as raised:
        BiasSparkDatasetBuilder.from_split_spark_dataframes(
            *frames, target_feature="nope", protected_feature="group"
        )
    assert raised.value.args == (message,)
    assert counted.count == 0


def test_from_split_tests_only_given_frames(frame):
    # No protected column: refused before any frame is looked at.
    with pytest.raises(DatasetError) as raised:
        BiasSparkDatasetBuilder.from_split_spark_dataframes("not", "frames", target_feature="nope")
    assert raised.value.args == (NO_PROTECTED,)
    builder = BiasSparkDatasetBuilder.from_split_spark_dataframes(
        None, frame, cat_features=["y"], protected_feature="group"
    )
    assert builder.protected_name == "group" and builder.training_data.count() == 0
    # Without frames the simple factory decides.
    with pytest.raises(ValueError):
        BiasSparkDatasetBuilder.from_split_spark_dataframes(protected_feature="group")


def run_factory(factory, frame, halves, **kwargs):
    if factory == "from_spark_dataframe":
        return BiasSparkDatasetBuilder.from_spark_dataframe(frame, **kwargs)
    return BiasSparkDatasetBuilder.from_split_spark_dataframes(*halves, **kwargs)


FACTORIES = ["from_spark_dataframe", "from_split_spark_dataframes"]


@pytest.mark.parametrize("factory", FACTORIES)
@pytest.mark.parametrize(
    "cat_features, retain, categorical",
    [
        # Only the first occurrence of the protected column leaves the copy.
        (["group", "flag", "group"], False, ["flag", "group"]),
        (["group", "flag", "group"], True, ["group", "flag", "group"]),
        (["group", "flag", "group"], 1, ["group", "flag", "group"]),
        (["flag"], False, ["flag"]),
        # No list: the guess decides, and the protected column may be among its picks.
        (None, False, ["flag", "group"]),
    ],
)
def test_factories_copy_the_categorical_list(frame, halves, factory, cat_features, retain, categorical):
    given = None if cat_features is None else list(cat_features)
    builder = run_factory(
        factory, frame, halves, cat_features=given, protected_feature="group", retain_protected_feature=retain
    )
    assert given == cat_features
    assert builder.categorical_features == categorical
    assert builder.protected_name == "group" and builder.retain_protected_feature is retain
    assert builder.target_name == "y" and type(builder) is BiasSparkDatasetBuilder


@pytest.mark.parametrize("factory", FACTORIES)
@pytest.mark.parametrize("retain", [False, True])
def test_factories_take_one_name_as_text(frame, halves, factory, retain):
    def roles(names):
        builder = run_factory(
            factory, frame, halves, protected_feature="group", retain_protected_feature=retain, **names
        )
        return builder.categorical_features, builder.continuous_features, builder.id_features

    texts = roles({"cat_features": "group", "id_features": "id"})
    assert texts == roles({"cat_features": ["group"], "id_features": ["id"]})
    assert texts[0] == (["group"] if retain else [])
    assert roles({"cont_features": "amount"}) == roles({"cont_features": ["amount"]})


@pytest.mark.parametrize("factory", FACTORIES)
def test_factories_set_the_prediction_column(frame, halves, factory):
    builder = run_factory(
        factory,
        frame,
        halves,
        predicted_feature="flag",
        cat_features=["flag", "y"],
        protected_feature="group",
    )
    # The prediction column stays a feature, so a categorical list may name it.
    assert builder.prediction_name == "flag"
    assert builder.feature_names == ["id", "group", "flag", "amount"]
    assert builder.categorical_features == ["flag"]


def test_from_spark_dataframe_passes_everything_else_on(frame):
    builder = BiasSparkDatasetBuilder.from_spark_dataframe(
        frame,
        (2, 1, 1),
        "",
        None,
        ["group", "y"],
        None,
        ["id"],
        None,
        "named",
        random_seed=5,
        protected_feature="group",
    )
    assert builder.target_name == "y" and builder.name == "named"
    assert builder.splits == (0.5, 0.25, 0.25) and builder.random_seed == 5
    assert builder.id_features == ["id"] and builder.categorical_features == []
    assert builder.prediction_name is None


@pytest.mark.parametrize("factory", FACTORIES)
def test_factories_make_the_calling_class(frame, halves, factory):
    class Sub(BiasSparkDatasetBuilder):
        pass

    if factory == "from_spark_dataframe":
        builder = Sub.from_spark_dataframe(frame, cat_features=["y"], protected_feature="group")
    else:
        builder = Sub.from_split_spark_dataframes(*halves, cat_features=["y"], protected_feature="group")
    assert type(builder) is Sub


# The simple builder's work that each bias factory hands its checked arguments to.
SIMPLE_CORES = {
    "from_spark_dataframe": "_split_at_random",
    "from_split_spark_dataframes": "_from_checked_frames",
}


@pytest.mark.parametrize("factory", FACTORIES)
def test_factories_guard_the_builder_class(frame, halves, monkeypatch, factory):
    monkeypatch.setattr(
        SimpleSparkDatasetBuilder,
        SIMPLE_CORES[factory],
        classmethod(lambda cls, **kw: SimpleSparkDatasetBuilder()),
    )
    with pytest.raises(Exception) as raised:
        run_factory(factory, frame, halves, protected_feature="group")
    assert type(raised.value) is Exception and raised.value.args == ("Problem with the builder",)


# --- bias_params, dataset and datasets ----------------------------------------------------


def test_bias_params():
    record = BiasParams(protected="p")
    assert BiasSparkDatasetBuilder.bias_params(record, protected="other") is record
    assert BiasSparkDatasetBuilder.bias_params() == BiasParams()
    made = BiasSparkDatasetBuilder.bias_params(None, "group", "a", "b", 1, 0)
    assert made == BiasParams("group", "a", "b", 1, 0)

    set_config_value("protected", "ignored: not the dataset section")
    set_config_value("protected", "group", section="dataset")
    set_config_value("privileged", "a", section="dataset")
    assert BiasSparkDatasetBuilder.bias_params(unprivileged="b") == BiasParams("group", "a", "b")


def test_dataset_keeps_the_protected_column_on_request(frame, created):
    dataset = BiasSparkDatasetBuilder.dataset(
        frame,
        cat_col=["group", "y"],
        bias_params=BiasParams(protected="group"),
        remove_protected_from_features=None,
        register_creation=0,
    )
    assert "group" in dataset.feature_names and "group" in dataset.categorical_features
    assert created == []


def test_datasets_builds_and_announces_once(halves, created):
    training, validation = halves
    cat_col = ["group", "flag", "y"]
    dataset = BiasSparkDatasetBuilder.datasets(
        training, validation, label="y", cat_col=cat_col, bias_params=BiasParams(protected="group"), name="b"
    )
    assert created == [(Events.DATASET_CREATED, dataset)]
    assert isinstance(dataset, BiasSparkDataset) and dataset.name == "b"
    assert cat_col == ["group", "flag", "y"]
    assert set(dataset.categorical_features) == {"flag"} and "group" not in dataset.feature_names
    assert (dataset.number_of_training_samples, dataset.number_of_validation_samples) == (2000, 2000)

    BiasSparkDatasetBuilder.datasets(
        training, validation, bias_params=BiasParams("group"), register_creation=False
    )
    assert len(created) == 1


@pytest.mark.parametrize("operation", ["dataset", "datasets"])
def test_one_call_refusals_send_nothing(frame, created, count_jobs, operation):
    call = getattr(BiasSparkDatasetBuilder, operation)
    with count_jobs() as counted:
        with pytest.raises(
            DatasetError, match="^The prediction column cannot be the same as the target/label column$"
        ):
            call("not a frame", label="y", prediction="y", bias_params=BiasParams("group"))
        for params in (None, BiasParams()):
            with pytest.raises(DatasetError) as raised:
                call(frame, bias_params=params)
            assert raised.value.args == (NO_PROTECTED,)
    assert counted.count == 0
    assert created == []


BIAS = BiasParams(protected="group")


def test_dataset_takes_one_name_as_text_and_whole_number_weights(frame):
    dataset = BiasSparkDatasetBuilder.dataset(
        frame,
        cat_col="flag",
        id_col="id",
        train_valid_test_splits=(1, 0, 0),
        bias_params=BIAS,
        register_creation=False,
    )
    assert dataset.categorical_features == ("flag",) and dataset.id_feature_names == ("id",)
    assert dataset.number_of_training_samples == 4000


def test_one_call_operations_build_through_the_bias_builder(frame, halves):
    class Sub(BiasSparkDatasetBuilder):
        @classmethod
        def from_spark_dataframe(cls, *args, **kwargs):
            raise AssertionError("the subclass's factory is not used")

        @classmethod
        def from_split_spark_dataframes(cls, *args, **kwargs):
            raise AssertionError("the subclass's factory is not used")

    params = BiasParams(protected="group")
    assert isinstance(Sub.dataset(frame, bias_params=params, register_creation=False), BiasSparkDataset)
    assert isinstance(Sub.datasets(*halves, bias_params=params, register_creation=False), BiasSparkDataset)


def test_one_call_operations_take_left_out_arguments_from_the_configuration(frame, halves, created):
    set_config_value("bias_params", BiasParams(protected="group"))
    set_config_value("label", "flag")
    dataset = BiasSparkDatasetBuilder.dataset(frame, cat_col=["flag"])
    assert (dataset.protected_name, dataset.target_name) == ("group", "flag")

    # datasets reads the section "dataset" only.
    with pytest.raises(DatasetError, match="^No protected feature specified"):
        BiasSparkDatasetBuilder.datasets(*halves)
    set_config_value("bias_params", BiasParams(protected="group"), section="dataset")
    set_config_value("register_creation", False, section="dataset")
    dataset = BiasSparkDatasetBuilder.datasets(*halves, cat_col=["y"])
    assert (dataset.protected_name, dataset.target_name) == ("group", "y")
    assert len(created) == 1
