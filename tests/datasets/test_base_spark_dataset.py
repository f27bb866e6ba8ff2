import datetime
import inspect
import re
import threading
from decimal import Decimal

import pytest
from pyspark.errors import AnalysisException
from pyspark.sql import SparkSession
from pyspark.sql import functions as F
from pyspark.sql.types import (
    ArrayType,
    DateType,
    DecimalType,
    DoubleType,
    FloatType,
    IntegerType,
    LongType,
    MapType,
    NullType,
    ShortType,
    StringType,
    StructField,
    StructType,
    TimestampNTZType,
    TimestampType,
)
from pyspark.testing import assertDataFrameEqual

import spark.datasets.base_spark_dataset as base_module
from morvik.datasets import DataBackend, DatasetSegment, SimpleDataset
from spark.datasets.base_spark_dataset import BaseSparkDatasetMixin


class Dataset(BaseSparkDatasetMixin, SimpleDataset):
    """A concrete dataset over the mixin, laid out as the real datasets are."""


class WidenedDataset(Dataset):
    """Restricts its column g as well, the way a dataset with a protected column does."""

    def get_restricted_features(self):
        return super().get_restricted_features() + ("g",)


# Features a (categorical), b (continuous), c (id), d (date); target t.
SCHEMA = "a string, b double, c long, d date, t int"
DAY = datetime.date(2024, 1, 1)
TRAIN_ROWS = [("x", 1.0, 1, DAY, 0), ("y", 2.0, 2, DAY, 1), ("x", 3.0, 3, DAY, 1)]
VALID_ROWS = [("y", 4.0, 4, DAY, 0), ("z", 5.0, 5, DAY, 1)]
TEST_ROWS = [("x", 6.0, 6, DAY, 0)]
ROLES = dict(
    feature_names=["a", "b", "c", "d"],
    categorical_features=["a"],
    continuous_features=["b"],
    id_features=["c"],
    date_features=["d"],
)


@pytest.fixture(scope="module")
def segments(spark_session):
    return (
        spark_session.createDataFrame(TRAIN_ROWS, SCHEMA),
        spark_session.createDataFrame(VALID_ROWS, SCHEMA),
        spark_session.createDataFrame(TEST_ROWS, SCHEMA),
    )


def make(segments, cls=Dataset, **overrides):
    training, validation, testing = segments
    kwargs = dict(training_data=training, validation_data=validation, testing_data=testing, **ROLES)
    kwargs.update(overrides)
    return cls(**kwargs)


@pytest.fixture
def dataset(segments):
    return make(segments)


@pytest.fixture(scope="module")
def predicted(spark_session):
    """Segments with a prediction column p, which stands among the feature names."""
    schema = "a string, b double, p int, t int"
    rows = [("x", 1.0, 1, 0), ("y", 2.0, 0, 1)]
    frames = [spark_session.createDataFrame(rows, schema) for _ in range(3)]
    return dict(
        training_data=frames[0],
        validation_data=frames[1],
        testing_data=frames[2],
        feature_names=["a", "b", "p"],
        categorical_features=["a", "p"],
        continuous_features=["b"],
        target_name="t",
        prediction_name="p",
    )


# --- declaration -------------------------------------------------------------


def test_class_and_module_declaration(dataset):
    assert BaseSparkDatasetMixin.__bases__ == (object,)
    assert BaseSparkDatasetMixin.__doc__ == "\n    Spark Dataset Mixin\n    "
    assert base_module.__doc__ == "Define Abstract Dataset class"
    assert BaseSparkDatasetMixin.spark_numeric_types == [
        "byte",
        "short",
        "integer",
        "long",
        "float",
        "double",
        "decimal",
    ]
    assert dataset.spark_numeric_types is BaseSparkDatasetMixin.spark_numeric_types


def test_constructor_parameters_in_order_with_defaults():
    params = inspect.signature(BaseSparkDatasetMixin.__init__).parameters
    assert [(p.name, p.default) for p in list(params.values())[1:]] == [
        ("training_data", None),
        ("validation_data", None),
        ("testing_data", None),
        ("feature_names", None),
        ("categorical_features", None),
        ("continuous_features", None),
        ("date_features", None),
        ("id_features", None),
        ("history", None),
        ("target_name", None),
        ("prediction_name", None),
        ("name", None),
        ("target_categorical", True),
        ("predictions_categorical", True),
    ]
    assert all(p.kind is p.POSITIONAL_OR_KEYWORD for p in params.values())


@pytest.mark.parametrize(
    "member",
    [
        "number_of_samples",
        "number_of_training_samples",
        "number_of_validation_samples",
        "number_of_testing_samples",
    ],
)
def test_row_counts_are_memoised_properties_of_128_entries(member):
    prop = inspect.getattr_static(BaseSparkDatasetMixin, member)
    assert isinstance(prop, property)
    assert prop.fget.cache_info().maxsize == 128


def test_only_the_category_properties_can_be_assigned(dataset):
    dataset.categorical_features = ["a"]
    dataset.continuous_features = ["b"]
    for member in ("name", "id", "target", "features_training", "feature_names", "number_of_samples"):
        with pytest.raises(AttributeError):
            setattr(dataset, member, None)
    with pytest.raises(AttributeError):
        del dataset.categorical_features


# --- construction: refusals --------------------------------------------------


def renamed(df, old, new):
    return df.withColumnRenamed(old, new)


REFUSALS = [
    # (case id, keyword overrides from the standard segments, exact message)
    (
        "nothing-given",
        lambda s: dict(training_data=None, validation_data=None, testing_data=None, feature_names=None),
        "No feature names specified.",
    ),
    (
        "no-segment",
        lambda s: dict(training_data=None, validation_data=None, testing_data=None),
        "Expected training, validation or test data.",
    ),
    ("target-not-in-training", lambda s: dict(target_name="zz"), "zz not in training data"),
    (
        "target-not-in-validation",
        lambda s: dict(validation_data=renamed(s[1], "t", "u")),
        "t not in validation data",
    ),
    ("target-not-in-testing", lambda s: dict(testing_data=renamed(s[2], "t", "u")), "t not in test data"),
    (
        "prediction-not-in-testing",
        lambda s: dict(testing_data=renamed(s[2], "b", "u"), prediction_name="b"),
        "b not in test data",
    ),
    (
        "categorical-unknown",
        lambda s: dict(categorical_features=["a", "x"]),
        'Categorical feature "x" not present in features.',
    ),
    (
        "continuous-unknown",
        lambda s: dict(continuous_features=["x"]),
        'Continuous feature" x" not present in features.',
    ),
    ("date-unknown", lambda s: dict(date_features=["x"]), 'Date feature" x" not present in features.'),
    ("id-unknown", lambda s: dict(id_features=["x"]), 'ID feature" x" not present in features.'),
    # An earlier list's unknown name wins over a later list's, and over an uncategorised feature.
    (
        "categorical-before-id",
        lambda s: dict(categorical_features=["x"], id_features=["y"]),
        'Categorical feature "x" not present in features.',
    ),
    (
        "unknown-before-uncategorised",
        lambda s: dict(categorical_features=["x"], continuous_features=[]),
        'Categorical feature "x" not present in features.',
    ),
    (
        "both-kinds",
        lambda s: dict(continuous_features=["b", "a"]),
        "Features ['a'] are bothcategorical and continuous.",
    ),
    (
        "both-kinds-even-as-id",
        lambda s: dict(categorical_features=["a", "c"], continuous_features=["b", "c"]),
        "Features ['c'] are bothcategorical and continuous.",
    ),
    (
        "both-kinds-quoted-as-python-does",
        lambda s: dict(
            feature_names=["it's", "b", "c", "d"], categorical_features=["it's"], continuous_features=["it's"]
        ),
        'Features ["it\'s"] are bothcategorical and continuous.',
    ),
    (
        "feature-without-kind",
        lambda s: dict(continuous_features=[]),
        "Category of features {'b'} not specified.",
    ),
    (
        "too-few-feature-names",
        lambda s: dict(
            feature_names=["a", "b", "c"],
            categorical_features=["a", "b", "c"],
            continuous_features=[],
            id_features=[],
            date_features=[],
        ),
        "Expecting 4 feature names but you provided 3.",
    ),
    (
        "prediction-not-among-features",
        lambda s: dict(
            training_data=s[0],
            validation_data=s[0],
            testing_data=s[0],
            feature_names=["a", "b", "c"],
            date_features=[],
            prediction_name="d",
        ),
        "Expecting 4 feature names but you provided 3.",
    ),
    (
        "validation-columns-reordered",
        lambda s: dict(validation_data=s[1].select("b", "a", "c", "d", "t")),
        "Expecting 5 features in validationdata but you provided 5.",
    ),
    (
        "validation-extra-column",
        lambda s: dict(validation_data=s[1].withColumn("e", s[1].a)),
        "Expecting 5 features in validationdata but you provided 6.",
    ),
    (
        "testing-column-renamed",
        lambda s: dict(testing_data=renamed(s[2], "a", "A")),
        "Expecting 5 features in testdata but you provided 5.",
    ),
    (
        "validation-column-of-another-type",
        lambda s: dict(validation_data=s[1].withColumn("b", s[1].b.cast("string"))),
        'Column "b" is string in the validation data but double in the training data.',
    ),
    (
        "testing-column-of-another-type",
        lambda s: dict(testing_data=s[2].withColumn("c", s[2].c.cast("double"))),
        'Column "c" is double in the testing data but bigint in the training data.',
    ),
    # The validation segment is compared whole (names, then types) before the testing segment.
    (
        "validation-types-before-testing-names",
        lambda s: dict(
            validation_data=s[1].withColumn("a", s[1].c), testing_data=s[2].select("b", "a", "c", "d", "t")
        ),
        'Column "a" is bigint in the validation data but string in the training data.',
    ),
    (
        "validation-names-before-testing-types",
        lambda s: dict(validation_data=renamed(s[1], "a", "e"), testing_data=s[2].withColumn("a", s[2].c)),
        "Expecting 5 features in validationdata but you provided 5.",
    ),
]


@pytest.mark.parametrize("overrides, message", [c[1:] for c in REFUSALS], ids=[c[0] for c in REFUSALS])
def test_construction_refusals(segments, overrides, message):
    with pytest.raises(ValueError) as caught:
        make(segments, **overrides(segments))
    assert str(caught.value) == message


def typed(name, data_type):
    return StructType([StructField(name, data_type), StructField("t", IntegerType())])


# (training type, other segment's type, the type of the united column; None: refused)
SEGMENT_TYPES = [
    (IntegerType(), LongType(), LongType()),
    (LongType(), ShortType(), LongType()),
    (FloatType(), DoubleType(), DoubleType()),
    (IntegerType(), DoubleType(), DoubleType()),
    (DecimalType(5, 2), DecimalType(10, 0), DecimalType(12, 2)),
    (LongType(), DecimalType(5, 2), DecimalType(22, 2)),
    (ArrayType(IntegerType()), ArrayType(LongType()), ArrayType(LongType())),
    (NullType(), StringType(), StringType()),
    (StringType(), IntegerType(), None),  # the values would all become texts
    (IntegerType(), StringType(), None),
    (LongType(), DoubleType(), None),  # a double does not hold every long
    (IntegerType(), FloatType(), None),  # a float, or a double with ANSI on
    (DecimalType(38, 10), DecimalType(38, 0), None),  # the scale would be cut
    (DecimalType(38, 1), DecimalType(38, 0), None),  # 1.5 would be rounded to 2
    (DecimalType(38, 0), DecimalType(38, 1), None),
    (DecimalType(5, 2), DoubleType(), None),
    (DateType(), TimestampType(), None),
    (TimestampType(), TimestampNTZType(), None),
    (ArrayType(IntegerType()), ArrayType(StringType()), None),
    (MapType(StringType(), IntegerType()), MapType(StringType(), StringType()), None),
    (StructType([StructField("x", IntegerType())]), StructType([StructField("y", IntegerType())]), None),
]


@pytest.mark.parametrize("segment", ["validation", "testing"])
@pytest.mark.parametrize("trained, other, united", SEGMENT_TYPES)
def test_segments_unite_only_losslessly(spark_session, ansi, count_jobs, segment, trained, other, united):
    training = spark_session.createDataFrame([], typed("v", trained))
    given = {f"{segment}_data": spark_session.createDataFrame([], typed("v", other))}
    with count_jobs() as jobs:
        if united is None:
            with pytest.raises(ValueError) as caught:
                Dataset(training_data=training, feature_names=["v"], categorical_features=["v"], **given)
            assert str(caught.value) == (
                f'Column "v" is {other.simpleString()} in the {segment} data '
                f"but {trained.simpleString()} in the training data."
            )
        else:
            ds = Dataset(training_data=training, feature_names=["v"], categorical_features=["v"], **given)
    assert jobs.count == 0
    if united is not None:
        assert ds._all_data.schema["v"].dataType == united
        assert ds._training_data.schema["v"].dataType == trained


# The same types but for nullability, at the top and nested: one type.
NULLABILITY_ONLY = [
    (
        StructType([StructField("v", IntegerType(), False), StructField("t", IntegerType())]),
        StructType([StructField("v", IntegerType(), True), StructField("t", IntegerType())]),
    ),
    (typed("v", ArrayType(IntegerType(), False)), typed("v", ArrayType(IntegerType(), True))),
    (
        typed("v", MapType(StringType(), IntegerType(), False)),
        typed("v", MapType(StringType(), IntegerType(), True)),
    ),
    (
        typed("v", StructType([StructField("x", ArrayType(IntegerType(), False), False)])),
        typed("v", StructType([StructField("x", ArrayType(IntegerType(), True), True)])),
    ),
]


@pytest.mark.parametrize("training_schema, validation_schema", NULLABILITY_ONLY)
def test_segments_that_differ_in_nullability_only_unite(spark_session, training_schema, validation_schema):
    ds = Dataset(
        training_data=spark_session.createDataFrame([], training_schema),
        validation_data=spark_session.createDataFrame([], validation_schema),
        feature_names=["v"],
        categorical_features=["v"],
    )
    assert ds.number_of_samples == 0


def test_several_uncategorised_features_are_named_as_a_set(segments):
    with pytest.raises(ValueError, match=r"^Category of features \{.*\} not specified\.$") as caught:
        make(segments, categorical_features=[], continuous_features=[])
    listed = re.fullmatch(r"Category of features (\{.*\}) not specified\.", str(caught.value)).group(1)
    assert eval(listed) == {"a", "b"}


# Enough names that a set would, in all likelihood, list them in another order.
MANY = [f"f{(i * 7) % 24:02d}" for i in range(24)]


@pytest.fixture(scope="module")
def many(spark_session):
    return spark_session.createDataFrame([], ", ".join(f"{name} int" for name in MANY) + ", t int")


def test_role_lists_keep_the_order_given(many):
    categorical, continuous = MANY[::2], MANY[1::2]
    ds = Dataset(
        training_data=many,
        feature_names=MANY,
        categorical_features=categorical + categorical[:3],
        continuous_features=continuous,
    )
    assert ds.categorical_features == tuple(categorical)
    assert ds.continuous_features == tuple(continuous)
    # The setters: the names given in their order, the other kind in the order of the features.
    ds.continuous_features = list(reversed(categorical))
    assert ds.continuous_features == tuple(reversed(categorical))
    assert ds.categorical_features == tuple(continuous)
    ds.categorical_features = continuous[5:] + continuous[:5]
    assert ds.categorical_features == tuple(continuous[5:] + continuous[:5])
    assert ds.continuous_features == tuple(categorical)


def test_messages_list_names_in_the_order_given(many):
    with pytest.raises(ValueError) as caught:
        Dataset(training_data=many, feature_names=MANY, categorical_features=MANY[:4])
    assert str(caught.value) == f"Category of features {_listed(MANY[4:])} not specified."
    ds = Dataset(training_data=many, feature_names=MANY, categorical_features=MANY)
    unknown = [f"x{i}" for i in range(20)]
    with pytest.raises(ValueError) as caught:
        ds.continuous_features = ["f01", *unknown, "x3"]
    assert str(caught.value) == f"Feature(s) {_listed(unknown)} not in dataset features."
    with pytest.raises(ValueError) as caught:
        Dataset(training_data=many, feature_names=MANY, categorical_features=MANY, continuous_features=MANY)
    assert str(caught.value) == f"Features {MANY} are bothcategorical and continuous."


def _listed(names):
    """Names as Python writes a set of them, in the order given."""
    return "{" + ", ".join(repr(n) for n in names) + "}"


# --- construction: session ---------------------------------------------------


def test_segment_session_serves_when_no_session_is_active(segments, monkeypatch):
    monkeypatch.setattr(SparkSession, "getActiveSession", classmethod(lambda cls: None))
    ds = make(segments, validation_data=None, testing_data=None)
    assert ds.empty_pred.columns == []
    assert ds._validation_data.schema == segments[0].schema


def test_refused_without_any_session(segments, monkeypatch):
    class Sessionless:
        schema = segments[0].schema
        sparkSession = None

    monkeypatch.setattr(SparkSession, "getActiveSession", classmethod(lambda cls: None))
    with pytest.raises(ValueError, match=r"^Unable to create spark session\.$"):
        Dataset(training_data=Sessionless(), **ROLES)


def test_dataset_can_be_built_on_a_worker_thread(segments):
    built = {}

    def build():
        try:
            built["dataset"] = make(segments, testing_data=None)
        except Exception as exc:  # reported below
            built["error"] = exc

    worker = threading.Thread(target=build)
    worker.start()
    worker.join()
    assert "error" not in built
    assert built["dataset"]._testing_data.columns == segments[0].columns


# --- construction: state -----------------------------------------------------


def test_construction_starts_no_spark_job(spark_session, segments, count_jobs):
    source = spark_session.range(200, numPartitions=3).selectExpr(
        "cast(id % 3 as string) as a",
        "id * 0.5 as b",
        "id as c",
        "current_date() as d",
        "cast(id % 2 as int) as t",
    )
    training, validation, testing = source.randomSplit([0.6, 0.2, 0.2], seed=7)
    with count_jobs() as jobs:
        make(segments)
        make(segments, validation_data=None, testing_data=None)
        Dataset(training_data=training, validation_data=validation, testing_data=testing, **ROLES)
    assert jobs.count == 0


def test_state_keeps_order_and_duplicates_where_it_should(spark_session):
    df = spark_session.createDataFrame(
        [("x", 1.0, "k", "2024-01-01", "2024-01-02", 0)],
        "a string, b double, c string, d string, e string, t int",
    )
    ds = Dataset(
        training_data=df,
        feature_names=["e", "c", "a", "c", "b"],
        categorical_features=["a", "a", "c"],
        continuous_features=["b"],
        id_features=["c", "c"],
        date_features=["e"],
    )
    assert ds._feature_names == ["e", "c", "a", "c", "b"]
    assert ds._categorical_features == ["a"]  # deduplicated; the id feature c leaves it
    assert ds._continuous_features == ["b"]
    assert ds._id_features == ["c", "c"]
    assert ds._date_features == ["e"]
    assert ds._non_id_date_features == ["a", "b"]
    assert ds.target_name == "t"


def test_non_id_date_features_leave_out_target_and_prediction(spark_session, predicted):
    ds = Dataset(**predicted)
    assert ds._non_id_date_features == ["a", "b"]
    assert ds.get_restricted_features() == ("t", "p")


def test_all_data_holds_every_row_of_the_three_segments(segments, dataset):
    assertDataFrameEqual(dataset._all_data, segments[0].union(segments[1]).union(segments[2]))
    assert dataset._all_data.is_cached


def layout(frame):
    """Every row with its partition, in the order Spark hands them out."""
    return [tuple(row) for row in frame.select(F.spark_partition_id(), "*").collect()]


def split_rows(spark_session, rows, partitions, b, seed):
    """A seeded 0.5/0.3/0.2 random split of ``rows`` rows in ``partitions`` partitions, laid out
    for ROLES, with ``b`` the SQL expression of the continuous column."""
    source = spark_session.range(rows, numPartitions=partitions).selectExpr(
        "cast(id % 3 as string) as a",
        f"{b} as b",
        "id as c",
        "date'2024-01-01' as d",
        "cast(id % 2 as int) t",
    )
    return source.randomSplit([0.5, 0.3, 0.2], seed=seed)


@pytest.mark.parametrize("segments_first", [False, True])
def test_all_data_groups_the_segments_into_its_partitions_as_their_union_does(spark_session, segments_first):
    # Segments of five partitions each: all data coalesces their fifteen into five.
    training, validation, testing = split_rows(spark_session, 300, 5, "id * 0.25", seed=3)
    ds = Dataset(training, validation, testing, **ROLES)
    if segments_first:
        # Segments read (and so held) before all data is.
        ds.features_training.collect()
        assert ds.number_of_validation_samples + ds.number_of_testing_samples > 0
    united = training.union(validation).union(testing).coalesce(5)
    assert layout(ds._all_data) == layout(united)
    assert ds.to_dataframe().equals(united.toPandas())


def test_segment_queries_keep_each_segments_partitions_and_row_order(spark_session):
    # Sums of doubles depend on how the rows fall into partitions: a segment query must read the
    # segment with its own partitions and order, not the rows of all data.
    training, validation, testing = split_rows(spark_session, 3000, 6, "1.0d / (id + 1)", seed=11)
    ds = Dataset(training, validation, testing, **ROLES)
    for segment, given, features in (
        (DatasetSegment.TRAINING, training, ds.features_training),
        (DatasetSegment.VALIDATION, validation, ds.features_validation),
        (DatasetSegment.TESTING, testing, ds.features_testing),
    ):
        assert layout(features) == layout(given.select("a", "b"))
        assert layout(ds.get_segment_data("b", segment)) == layout(given.select("b"))
        masked = ds.get_segment_data("t", segment, "c > 100")
        assert layout(masked) == layout(given.where("c > 100").select("t"))
        (expected_sum,) = given.agg(F.sum("b")).first()
        assert ds.get_segment_data("b", segment).agg(F.sum("b")).first()[0] == expected_sum
        assert ds.mean("b", segment) == given.agg(F.mean("b")).first()[0]


def test_missing_segments_are_empty_frames_with_the_first_given_schema(segments):
    ds = make(segments, training_data=None, testing_data=None, target_name=None)
    assert ds.target_name == "t"  # last column of the validation segment
    for frame in (ds._training_data, ds._testing_data):
        assert frame.schema == segments[1].schema
        assert frame.count() == 0
    assertDataFrameEqual(ds._all_data, segments[1])


def test_all_data_keeps_the_partitioning_of_a_lone_training_segment(spark_session):
    training = spark_session.range(40, numPartitions=5).selectExpr("cast(id as double) as a", "id % 2 as t")
    ds = Dataset(training_data=training, feature_names=["a"], continuous_features=["a"])
    assert ds._all_data.rdd.getNumPartitions() >= 5
    assert ds.number_of_samples == 40


@pytest.mark.parametrize(
    "partitions, expected",
    [
        ((2, 5, 3), 5),  # the validation segment is the widest
        ((1, 2, 4), 4),
        ((3, 3, 3), 3),
    ],
)
def test_all_data_has_as_many_partitions_as_the_widest_segment(spark_session, partitions, expected):
    frames = [
        spark_session.range(10 * n, numPartitions=n).selectExpr("id * 0.5 as a", "id % 2 as t")
        for n in partitions
    ]
    ds = Dataset(*frames, feature_names=["a"], continuous_features=["a"])
    assert ds._all_data.rdd.getNumPartitions() == expected
    assert ds.number_of_samples == 10 * sum(partitions)


def test_segments_without_partitions_do_not_break_all_data(spark_session):
    empty = spark_session.createDataFrame(spark_session.sparkContext.emptyRDD(), "a double, t int")
    assert empty.rdd.getNumPartitions() == 0
    ds = Dataset(empty, empty, empty, feature_names=["a"], continuous_features=["a"])
    assert ds.number_of_samples == 0
    assert ds.to_dataframe().empty


def test_one_column_segment_with_no_feature_names(spark_session):
    ds = Dataset(training_data=spark_session.createDataFrame([(1,)], "t int"), feature_names=[])
    assert ds.target_name == "t"
    assert (ds.all_feature_names, ds.feature_names, ds.categorical_features) == ((), (), ())


def test_identity_history_and_checksum_slots(segments):
    history = [("created", "now", {})]
    first = make(segments, history=history)
    second = make(segments)
    assert first.history is history
    assert second.history == [] and second.history is not make(segments).history
    assert re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}", first.id)
    assert first.id != second.id
    assert first.name == first.id
    assert make(segments, name="").name == ""
    assert make(segments, name="train set").name == "train set"
    assert first.checksum == {} and first.overall_checksum == ""
    first.checksum["training_data"] = "00"
    assert first.checksum is first.checksum and first.checksum == {"training_data": "00"}


# --- accessors and counts ----------------------------------------------------


@pytest.mark.parametrize(
    "prediction, target_categorical, predictions_categorical, expected",
    [
        (None, True, False, True),  # no predictions: follows the target
        (None, False, True, False),
        ("p", True, False, False),
        ("p", False, True, True),
    ],
)
def test_prediction_categorical(predicted, prediction, target_categorical, predictions_categorical, expected):
    args = dict(
        predicted,
        prediction_name=prediction,
        target_categorical=target_categorical,
        predictions_categorical=predictions_categorical,
    )
    ds = Dataset(**args)
    assert ds.has_predictions is (prediction is not None)
    assert ds.prediction_name == prediction
    assert ds.prediction_categorical is expected
    assert ds.target_categorical is target_categorical
    assert ds.is_target_continuous() is (not target_categorical)


def test_target_flag_is_returned_as_stored(segments):
    ds = make(segments, target_categorical="yes")
    assert ds.is_target_categorical() == "yes" and ds.target_categorical == "yes"
    assert ds.is_target_continuous() is False


def test_name_counts_and_backend(dataset):
    counts = (dataset.number_of_id_features, dataset.number_of_date_features, dataset.number_of_features)
    assert counts == (1, 1, 2)
    assert dataset.data_backend is DataBackend.SPARK


@pytest.fixture(scope="module")
def ranged(spark_session):
    """Segments read from a range, so that each count is a Spark job of its own."""

    def segment(start, end):
        return spark_session.range(start, end, numPartitions=2).selectExpr(
            "cast(id % 3 as string) as a",
            "id * 0.5 as b",
            "id as c",
            "date'2024-01-01' as d",
            "cast(id % 2 as int) t",
        )

    return segment(0, 30), segment(30, 40), segment(40, 45)


@pytest.mark.parametrize(
    "member, expected",
    [
        ("number_of_training_samples", 30),
        ("number_of_validation_samples", 10),
        ("number_of_testing_samples", 5),
        ("number_of_samples", 45),
    ],
)
def test_row_counts_run_one_job_then_none(ranged, count_jobs, member, expected):
    ds, other = make(ranged), make(ranged)
    runs = []  # the counter is one object: take its count after each block
    for dataset in (ds, ds, other):
        with count_jobs() as jobs:
            assert getattr(dataset, member) == expected
        runs.append(jobs.count)
    assert runs == [1, 0, 1]


def test_missing_segment_counts_zero(segments):
    ds = make(segments, testing_data=None)
    assert ds.number_of_testing_samples == 0
    assert ds.number_of_samples == 5


def test_to_dataframe_collects_all_rows(dataset):
    frame = dataset.to_dataframe()
    assert list(frame.columns) == ["a", "b", "c", "d", "t"]
    assert sorted(frame["b"]) == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]


# --- name lists and column roles ---------------------------------------------


def test_name_lists_are_tuples_in_stored_order(segments):
    ds = make(segments, feature_names=["d", "c", "b", "a"])
    assert ds.all_feature_names == ("d", "c", "b", "a")
    assert ds.feature_names == ("b", "a")
    assert ds.categorical_features == ("a",) and ds.continuous_features == ("b",)
    assert ds.id_feature_names == ("c",) and ds.date_feature_names == ("d",)
    assert ds.get_restricted_features() == ("t",)


def test_restricted_names_leave_the_feature_lists(predicted):
    ds = Dataset(**predicted)
    assert ds.all_feature_names == ("a", "b")
    assert ds.feature_names == ("a", "b")
    assert set(ds.categorical_features) == {"a", "p"}


def test_role_tests_compare_names_exactly(dataset):
    assert [dataset.is_categorical_feature(n) for n in ("a", "A", "b")] == [True, False, False]
    assert [dataset.is_continuous_feature(n) for n in ("b", "B", "a")] == [True, False, False]
    assert [dataset.is_id_feature(n) for n in ("c", "C", "a")] == [True, False, False]
    assert [dataset.is_date_feature(n) for n in ("d", "D", "a")] == [True, False, False]
    assert dataset.is_categorical_feature(None) is False


def test_is_numerical_by_spark_type(spark_session):
    df = spark_session.createDataFrame(
        [(1, 2, 3, 4, 5.0, 6.0, Decimal("1.5"), "s", True, DAY, datetime.datetime(2024, 1, 1), 0)],
        "y byte, s short, i int, l long, f float, d double, m decimal(7,3), str string, bo boolean, "
        "da date, ts timestamp, t int",
    )
    names = df.columns[:-1]
    ds = Dataset(training_data=df, feature_names=names, categorical_features=names)
    assert {n: ds.is_numerical(n) for n in df.columns} == {
        "y": True, "s": True, "i": True, "l": True, "f": True, "d": True, "m": True,
        "str": False, "bo": False, "da": False, "ts": False, "t": True,
    }  # fmt: skip
    assert ds.is_numerical("missing") is None


def test_is_numerical_resolves_names_as_spark_does(spark_session, count_jobs):
    df = spark_session.createDataFrame([(1, "x", 0)], "`Value` int, `Name.x` string, t int")
    ds = Dataset(
        training_data=df, feature_names=["Value", "Name.x"], categorical_features=["Value", "Name.x"]
    )
    with count_jobs() as jobs:
        found = [ds.is_numerical(n) for n in ("Value", "value", "VALUE", "name.X", "T", "valu", None)]
    assert found == [True, True, True, False, True, None, None]
    assert jobs.count == 0


# --- segment data selections -------------------------------------------------


AWKWARD_COLUMNS = ["a b", "c.d", "e`f", "g%h", "t t", "p.q"]
# Each segment its own rows, so that a selection that reads another segment shows.
AWKWARD_SEGMENTS = {
    "_training": [("x", 1.0, 1, DAY, 0, 1), ("y", 2.0, 2, DAY, 1, 1)],
    "_validation": [("v", 1.0, 4, DAY + datetime.timedelta(1), 1, 0), ("w", 2.0, 2, DAY, 0, 0)],
    "_testing": [("s", 0.5, 5, DAY + datetime.timedelta(2), 1, 2), ("u", 3.0, 6, DAY, 0, 2)],
}


@pytest.fixture(scope="module")
def awkward(spark_session):
    """A dataset whose column names hold a blank, a dot, a backquote and a percent sign."""
    schema = "`a b` string, `c.d` double, `e``f` long, `g%h` date, `t t` int, `p.q` int"
    frames = [spark_session.createDataFrame(rows, schema) for rows in AWKWARD_SEGMENTS.values()]
    return Dataset(
        *frames,
        feature_names=["a b", "c.d", "e`f", "g%h", "p.q"],
        categorical_features=["a b", "p.q"],
        continuous_features=["c.d"],
        id_features=["e`f"],
        date_features=["g%h"],
        target_name="t t",
        prediction_name="p.q",
    )


SELECTIONS = {
    "all_features": ["a b", "c.d", "e`f", "g%h"],
    "features": ["a b", "c.d"],
    "id_features": ["e`f"],
    "date_features": ["g%h"],
    "target": ["t t"],
    "prediction": ["p.q"],
}


SEGMENT_SELECTIONS = [("all_features", "")] + [
    (role, segment)
    for role in list(SELECTIONS)[1:]
    for segment in ("", "_training", "_validation", "_testing")
]


@pytest.mark.parametrize("role, segment", SEGMENT_SELECTIONS)
def test_selections_reach_their_columns(awkward, role, segment):
    selected = getattr(awkward, role + segment)
    assert selected.columns == SELECTIONS[role]
    assert selected.count() == (6 if segment == "" else 2)


@pytest.mark.parametrize("role, segment", SEGMENT_SELECTIONS)
def test_selections_read_their_own_segment(awkward, role, segment):
    rows = AWKWARD_SEGMENTS.get(segment) or [row for rows in AWKWARD_SEGMENTS.values() for row in rows]
    positions = [AWKWARD_COLUMNS.index(name) for name in SELECTIONS[role]]
    selected = getattr(awkward, role + segment).collect()
    assert sorted(tuple(row) for row in selected) == sorted(tuple(row[i] for i in positions) for row in rows)


def test_selections_without_ids_dates_or_predictions(spark_session):
    df = spark_session.createDataFrame([("x", 0)], "a string, t int")
    ds = Dataset(df, feature_names=["a"], categorical_features=["a"])
    for segment in ("", "_training", "_validation", "_testing"):
        assert getattr(ds, "id_features" + segment).columns == []
        assert getattr(ds, "date_features" + segment).columns == []
        assert getattr(ds, "prediction" + segment) is ds.empty_pred
    assert ds.empty_pred.schema == StructType() and ds.empty_pred.count() == 0


def test_selections_build_a_new_query_each_time(dataset):
    assert dataset.features_training is not dataset.features_training
    assert dataset.feature_training("b", "a = 'x'") is not dataset.feature_training("b", "a = 'x'")


@pytest.mark.parametrize(
    "method, mask, values",
    [
        ("feature", "", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]),
        ("feature", "a = 'x'", [1.0, 3.0, 6.0]),
        ("feature_training", "", [1.0, 2.0, 3.0]),
        ("feature_training", "t = 1", [2.0, 3.0]),
        ("feature_validation", "a = 'z'", [5.0]),
        ("feature_testing", "", [6.0]),
    ],
)
def test_mask_operations_filter_then_select(dataset, method, mask, values):
    selected = getattr(dataset, method)("b", mask)
    assert selected.columns == ["b"]
    assert sorted(r.b for r in selected.collect()) == values


def test_mask_operations_quote_the_column_name(awkward):
    assert awkward.feature("c.d", "`a b` = 'x'").columns == ["c.d"]
    assert awkward.feature_validation("e`f", "`c.d` > 1").collect()[0][0] == 2


@pytest.mark.parametrize(
    "name, mask, message",
    [
        ("b", "   ", 'Problem with mask "   " for feature "b"'),
        ("b", None, 'Problem with mask "None" for feature "b"'),
        ("b", "no_such_column = 1", 'Problem with mask "no_such_column = 1" for feature "b"'),
        ("zz", "a = 'x'", 'Problem with mask "a = \'x\'" for feature "zz"'),
    ],
)
def test_feature_reports_a_failing_mask(dataset, name, mask, message):
    with pytest.raises(ValueError) as caught:
        dataset.feature(name, mask)
    assert str(caught.value) == message
    assert caught.value.__cause__ is None and caught.value.__context__ is not None


def test_unguarded_paths_pass_sparks_error_on(dataset):
    with pytest.raises(AnalysisException):
        dataset.feature("zz")
    with pytest.raises(AnalysisException):
        dataset.feature_training("b", "   ")
    with pytest.raises(AnalysisException):
        dataset.feature_validation("zz", "a = 'x'")


# --- category setters ----------------------------------------------------------


@pytest.fixture
def five(spark_session):
    """Features a..e with id feature d and date feature e; target t."""
    df = spark_session.createDataFrame(
        [("1", 1.0, 2.0, 3, DAY, 0)], "a string, b double, c double, d long, e date, t int"
    )
    return Dataset(
        df,
        feature_names=["a", "b", "c", "d", "e"],
        categorical_features=["a"],
        continuous_features=["b", "c"],
        id_features=["d"],
        date_features=["e"],
    )


@pytest.mark.parametrize(
    "member, value, categorical, continuous",
    [
        ("categorical_features", ["a", "t"], {"a"}, {"b", "c"}),
        ("categorical_features", ["b", "b", "c"], {"b", "c"}, {"a"}),
        ("categorical_features", ["t"], set(), {"a", "b", "c"}),
        ("continuous_features", [], {"a", "b", "c"}, set()),
        ("continuous_features", ("a",), {"b", "c"}, {"a"}),
        ("continuous_features", "ab", {"c"}, {"a", "b"}),  # a text is a sequence of names
    ],
)
def test_category_setters_redivide_the_features(five, member, value, categorical, continuous):
    setattr(five, member, value)
    assert sorted(five._categorical_features) == sorted(categorical)
    assert sorted(five._continuous_features) == sorted(continuous)
    assert set(five.categorical_features) == categorical and set(five.continuous_features) == continuous
    assert five.is_categorical_feature("a") is ("a" in categorical)


def test_setter_hands_its_own_list_and_the_id_and_date_lists_to_the_host(five, monkeypatch):
    calls = []
    monkeypatch.setattr(base_module, "ensure_mutual_exclusion", lambda *args: calls.append(args))
    five.categorical_features = ["a"]
    ((own, others),) = calls
    assert own is five._categorical_features
    assert others[0] is five._id_features and others[1] is five._date_features and len(others) == 2


def test_setter_refuses_unknown_names_and_changes_nothing(five):
    before = (five._categorical_features, five._continuous_features)
    with pytest.raises(ValueError) as caught:
        five.categorical_features = ["a", "x"]
    assert str(caught.value) == "Feature(s) {'x'} not in dataset features."
    assert (five._categorical_features, five._continuous_features) == before
    assert five._categorical_features is before[0]


def test_setter_message_quotes_names_as_python_does(five):
    with pytest.raises(ValueError) as caught:
        five.continuous_features = ["it's"]
    assert str(caught.value) == 'Feature(s) {"it\'s"} not in dataset features.'


def test_earlier_tuples_keep_their_names(five):
    before = five.categorical_features
    five.categorical_features = ["b"]
    assert before == ("a",) and five.categorical_features == ("b",)


# --- widened restricted names --------------------------------------------------


@pytest.fixture
def widened(spark_session):
    df = spark_session.createDataFrame([("x", 1.0, "m", 3, 0)], "a string, b double, g string, c long, t int")
    return WidenedDataset(
        df,
        feature_names=["a", "b", "g", "c"],
        categorical_features=["a", "g"],
        continuous_features=["b"],
        id_features=["c"],
    )


def test_widened_restricted_names_reach_the_feature_lists(widened):
    assert widened.all_feature_names == ("a", "b", "c")
    assert widened.feature_names == ("a", "b")
    assert widened.number_of_features == 2
    assert widened.is_categorical_feature("g") and "g" in widened.categorical_features
    assert widened.all_features.columns == ["a", "b", "c"]


def test_widened_restricted_names_reach_the_setters(widened):
    widened.categorical_features = ["g"]
    assert widened.categorical_features == ()
    assert sorted(widened.continuous_features) == ["a", "b", "g"]
    widened.continuous_features = ["a"]
    assert sorted(widened.categorical_features) == ["b", "g"]
    assert widened.continuous_features == ("a",)
