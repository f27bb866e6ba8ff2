import pytest
from pyspark.errors import PySparkException
from pyspark.sql import functions as F
from pyspark.testing import assertDataFrameEqual

from morvik.datasets import BiasDataset, DatasetSegment
from spark._names import column
from spark.datasets.base_spark_dataset import BaseSparkDatasetMixin
from spark.datasets.bias_spark_dataset import BiasSparkDataset, BiasSparkPredictionCache
from spark.datasets.simple_spark_dataset import SimpleSparkDataset

ZERO = "0000000000000000"
SCHEMA = "`f 1` int, `g.r` string, `b``q` double, label int"
FEATURES = ["f 1", "g.r", "b`q"]
PROTECTED = "g.r"


def make(training, validation=None, testing=None, **kwargs):
    kwargs.setdefault("feature_names", FEATURES)
    kwargs.setdefault("categorical_features", ["f 1", "g.r"])
    kwargs.setdefault("continuous_features", ["b`q"])
    kwargs.setdefault("target_name", "label")
    kwargs.setdefault("protected_name", PROTECTED)
    return BiasSparkDataset(training, validation, testing, **kwargs)


@pytest.fixture(scope="module")
def segments(spark_session):
    training = spark_session.createDataFrame([(1, "m", 0.5, 0), (2, "w", 1.5, 1), (3, "m", None, 1)], SCHEMA)
    validation = spark_session.createDataFrame([(4, "w", 2.5, 1), (5, "m", 3.5, 0)], SCHEMA)
    testing = spark_session.createDataFrame([(6, None, 4.5, 0)], SCHEMA)
    return training, validation, testing


@pytest.fixture
def dataset(segments):
    return make(*segments, name="bias")


def values(frame):
    return sorted((tuple(r) for r in frame.collect()), key=repr)


# --- construction -------------------------------------------------------------------


def test_declaration():
    assert BiasSparkDataset.__mro__[1:3] == (BaseSparkDatasetMixin, BiasDataset)
    # The fixed first line, then where to build one and what it holds, for help().
    first, rest = BiasSparkDataset.__doc__.split("\n\n", 1)
    assert first == "\n    Implementation of the BiasDataset class using spark dataframes"
    assert "BiasSparkDatasetBuilder" in rest and "protected" in rest and rest.endswith("\n    ")


@pytest.mark.parametrize(
    "change, message",
    [
        (dict(feature_names=None, protected_name=None), "No feature names specified."),
        (dict(protected_name=None), "Protected name not provided"),
        (dict(protected_name="gone"), "Protected name not present in training data."),
        (dict(drop=1), "Protected name not present in validation data."),
        (dict(drop=2), "Protected name not present in testing data."),
        (dict(protected_name="label"), "list.remove(x): x not in list"),
    ],
)
def test_refusals_in_order(segments, count_jobs, monkeypatch, change, message):
    change = dict(change)
    if "drop" in change:
        # The base refuses segments whose columns differ, so the protected column is taken
        # away from one stored segment only after the base construction has run.
        attribute = ["_training_data", "_validation_data", "_testing_data"][change.pop("drop")]
        base_init = BaseSparkDatasetMixin.__init__

        def init(self, **kwargs):
            base_init(self, **kwargs)
            setattr(self, attribute, getattr(self, attribute).drop(PROTECTED))

        monkeypatch.setattr(BaseSparkDatasetMixin, "__init__", init)
    with count_jobs() as jobs, pytest.raises(ValueError) as raised:
        make(*segments, **change)
    assert str(raised.value) == message
    assert jobs.count == 0


def test_segment_without_the_protected_column_is_refused_by_the_base(segments):
    with pytest.raises(ValueError, match="features in validationdata"):
        make(segments[0], segments[0].withColumnRenamed(PROTECTED, "x"))


@pytest.mark.parametrize("protected", ["label", "f 1"])
def test_retained_protected_column_may_be_any_column(segments, protected):
    ds = make(*segments, protected_name=protected, id_features=["f 1"], retain_protected_feature=True)
    assert ds.protected_name == protected


def test_missing_segment_takes_the_first_schema(segments):
    ds = make(segments[0])
    assert values(ds.protected_validation) == []


def test_protected_named_twice_loses_one_occurrence(spark_session):
    df = spark_session.createDataFrame([(1, 2, 0)], "p int, q int, label int")
    ds = BiasSparkDataset(df, df, df, ["p", "p"], ["p"], target_name="label", protected_name="p")
    assert ds._non_id_date_features == ["p"]


@pytest.mark.parametrize("retain", [False, None, True])
def test_where_the_protected_column_is_listed(segments, retain):
    ds = make(*segments, retain_protected_feature=retain)
    assert ds._retain_protected_feature is retain
    held = bool(retain)
    assert (PROTECTED in ds._non_id_date_features) is held
    assert (PROTECTED in ds.features.columns) is held
    assert (PROTECTED in ds.features_training.columns) is held
    assert (PROTECTED in ds.all_feature_names) is held
    assert (PROTECTED in ds.feature_names) is held
    assert ds.get_restricted_features() == (("label",) if held else ("label", PROTECTED))
    frame, prediction, target, protected = ds.get_metric_calculation_params()
    assert frame.columns == (FEATURES + ["label"] if held else ["f 1", "b`q", "label", PROTECTED])
    assert (prediction, target, protected) == (None, "label", [PROTECTED])
    # The checksums cover every column, retained or not.
    simple = SimpleSparkDataset(*segments, FEATURES, ["f 1", "g.r"], ["b`q"], target_name="label")
    assert ds.checksum == simple.checksum
    assert ds.overall_checksum == simple.overall_checksum


def test_checksums_of_many_rows_in_one_job(spark_session, ansi, count_jobs):
    rows = spark_session.range(3000).selectExpr(
        "cast(id as int) as `f 1`",
        "if(id % 3 = 0, 'm', 'w') as `g.r`",
        "id / 7 as `b``q`",
        "cast(id % 2 as int) as label",
    )
    frames = [rows.where(f"`f 1` % 3 = {i}") for i in range(3)]
    with count_jobs() as jobs:
        ds = make(*frames)
    assert jobs.count == 1
    hashes = [
        sum(r[0] for r in f.select(F.xxhash64(*[column(c) for c in f.columns])).collect()) for f in frames
    ]
    assert list(ds.checksum.values()) == [format(h % (1 << 64), "016x") for h in hashes]
    assert ds.overall_checksum == format(sum(hashes) % (1 << 64), "016x")


def test_algorithmic_dataset_still_checks_the_protected_column(segments):
    with pytest.raises(ValueError, match="^Protected name not present in training data.$"):
        make(*segments, protected_name="gone", is_algorithmic=True)
    ds = make(*segments, is_algorithmic=True)
    assert set(ds.checksum.values()) == {ZERO} and ds.overall_checksum == ZERO
    assert ds.get_predictions_cache() is None


def test_category_setter_leaves_out_the_protected_column(dataset):
    dataset.categorical_features = ["f 1", PROTECTED]
    assert dataset.categorical_features == ("f 1",)


# --- protected column in the analyses -------------------------------------------------


@pytest.mark.parametrize(
    "segment, position",
    [
        (DatasetSegment.TRAINING, 0),
        (DatasetSegment.VALIDATION, 1),
        (DatasetSegment.TESTING, 2),
        (DatasetSegment.ALL, None),
        (None, None),
    ],
)
def test_segment_data_of_the_protected_column(dataset, segments, segment, position):
    source = segments[0].union(segments[1]).union(segments[2]) if position is None else segments[position]
    got = dataset.get_segment_data(name=PROTECTED, dataset_segment=segment)
    assertDataFrameEqual(got, source.select(column(PROTECTED)))
    masked = dataset.get_segment_data(name=PROTECTED, dataset_segment=segment, mask="`f 1` > 2")
    assertDataFrameEqual(masked, source.filter("`f 1` > 2").select(column(PROTECTED)))


def test_protected_properties(dataset, segments):
    for frame, source in zip(
        [dataset.protected_training, dataset.protected_validation, dataset.protected_testing],
        segments,
        strict=True,
    ):
        assertDataFrameEqual(frame, source.select(column(PROTECTED)))
    assert values(dataset.protected) == sorted([("m",), ("w",), ("m",), ("w",), ("m",), (None,)], key=repr)


def test_protected_segment_data_is_built_anew_other_columns_are_memoised(dataset):
    first = dataset.get_segment_data(name=PROTECTED, dataset_segment=DatasetSegment.ALL, mask="")
    assert dataset.get_segment_data(name=PROTECTED, dataset_segment=DatasetSegment.ALL, mask="") is not first
    other = dataset.get_segment_data(name="f 1", dataset_segment=DatasetSegment.TRAINING)
    assert dataset.get_segment_data(name="f 1", dataset_segment=DatasetSegment.TRAINING) is other
    assert values(other) == [(1,), (2,), (3,)]


def test_blank_mask_is_handed_to_spark(dataset):
    with pytest.raises(PySparkException):
        dataset.get_segment_data(name=PROTECTED, dataset_segment=DatasetSegment.TRAINING, mask="  ")


def test_metric_inputs_filter_and_prediction(spark_session):
    schema = "f int, `p r` string, `y.hat` int, label int"
    df = spark_session.createDataFrame([(1, "a", 1, 1), (2, "b", 0, 1), (3, "a", 1, 0)], schema)
    ds = BiasSparkDataset(
        df, df, df, ["f", "p r", "y.hat"], ["p r", "y.hat"], ["f"],
        target_name="label", protected_name="p r", prediction_name="y.hat",
    )  # fmt: skip
    frame, prediction, target, protected = ds.get_metric_calculation_params("f > 1")
    assert frame.columns == ["f", "label", "p r", "y.hat"]
    assert values(frame) == [(2, 1, "b", 0), (3, 0, "a", 1)]
    assert (prediction, target, protected) == ("y.hat", "label", ["p r"])
    assert ds.get_protected_metric_calculation_params("f > 100") == "p r"


def test_statistics_reach_the_protected_column(dataset):
    assert dataset.feature_min(PROTECTED, DatasetSegment.VALIDATION) == "m"
    assert dataset.feature_max(PROTECTED) == "w"


# --- filter and compare_feature -------------------------------------------------------


@pytest.mark.parametrize("retain", [False, True])
def test_filter_names_the_protected_column_once(dataset, segments, retain):
    source = make(*segments, name="b", retain_protected_feature=retain)
    derived = source.filter("`f 1` >= 2", DatasetSegment.TRAINING)
    assert type(derived) is BiasSparkDataset
    assert derived._feature_names.count(PROTECTED) == 1
    assert derived.all_feature_names == source.all_feature_names
    assert derived._retain_protected_feature is retain
    assert derived.name == "b|`f 1` >= 2"
    assert derived.overall_checksum == ZERO
    assert values(derived.protected) == [("m",), ("w",)]
    assert derived.history is source.history


def test_filter_of_a_dataset_with_predictions(spark_session):
    df = spark_session.createDataFrame(
        [(1, "a", 1, 1), (2, "b", 0, 1)], "f int, p string, yhat int, label int"
    )
    ds = BiasSparkDataset(
        df, df, df, ["f", "p", "yhat"], ["p", "yhat"], ["f"], target_name="label", protected_name="p",
        prediction_name="yhat",
    )  # fmt: skip
    derived = ds.filter("f = 2", DatasetSegment.VALIDATION)
    assert derived.prediction_name == "yhat"
    assert derived.get_metric_calculation_params()[0].collect() == [(2, 1, "b", 0)]


def test_compare_protected_column(spark_session, dataset, segments):
    twin = make(*segments)
    assert dataset.compare_feature(twin, PROTECTED) is True
    changed = make(segments[0], segments[1], spark_session.createDataFrame([(6, "m", 4.5, 0)], SCHEMA))
    assert dataset.compare_feature(changed, PROTECTED) is False
    # A simple dataset with the very same column is no bias dataset.
    simple = SimpleSparkDataset(*segments, FEATURES, ["f 1", "g.r"], ["b`q"], target_name="label")
    assert dataset.compare_feature(simple, PROTECTED) is False
    assert dataset.compare_feature(simple, "b`q") is True
    assert dataset.compare_feature(simple, "label") is True


# --- prediction cache -----------------------------------------------------------------


def test_prediction_cache_refresh_shows_the_new_frame(spark_session, dataset):
    schema = "`g.r` string, label int, pred int"
    first = spark_session.createDataFrame([("m", 1, 1), ("w", 0, 1)], schema)
    second = spark_session.createDataFrame([("w", 1, 0), ("w", 0, 0)], schema)
    dataset.cache_predictions(first, "pred", "")
    cache = dataset.get_predictions_cache()
    assert type(cache) is BiasSparkPredictionCache
    assert cache.get_data() is first and first.is_cached
    labels = (cache.get_target("x"), cache.get_protected("x"), cache.get_predicted("x"))
    assert labels == ("label", PROTECTED, "pred")
    condition = "label = 1"
    before = cache.get_data(condition)
    assert cache.get_data(condition) is before
    assert values(before) == [("m", 1, 1)]

    dataset.cache_predictions(second, "pred2", "")
    assert dataset.get_predictions_cache() is cache
    assert cache.get_predicted() == "pred2"
    assert cache.get_data() is second
    assert values(cache.get_data(condition)) == [("w", 1, 0)]
    # Refreshing with the earlier frame again shows that frame's rows.
    dataset.cache_predictions(first, "pred", "`g.r` = 'm'")
    assert values(cache.get_data()) == [("m", 1, 1)]
