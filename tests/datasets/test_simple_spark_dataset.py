import pytest
from pyspark.errors import PySparkException
from pyspark.sql import functions as F
from pyspark.testing import assertDataFrameEqual

import spark.datasets._shared as shared_module
from morvik.datasets import DatasetSegment, SimpleDataset
from spark._names import column
from spark.datasets.base_spark_dataset import BaseSparkDatasetMixin
from spark.datasets.simple_spark_dataset import (
    SimpleSparkDataset,
    SimpleSparkPredictionCache,
)
from spark.utils import hash_df, hash_sums

ZERO = "0000000000000000"
KEYS = ["training_data", "validation_data", "testing_data"]
SCHEMA = "`a col` int, `x.y` double, `b``q` string, label int"
FEATURES = ["a col", "x.y", "b`q"]


def reference_text(df):
    """The checksum text of a frame from its row hashes, summed in Python."""
    hashes = df.select(F.xxhash64(*[column(c) for c in df.columns])).collect()
    return format(sum(r[0] for r in hashes) % (1 << 64), "016x")


def make(training, validation=None, testing=None, **kwargs):
    kwargs.setdefault("feature_names", FEATURES)
    kwargs.setdefault("categorical_features", ["a col", "b`q"])
    kwargs.setdefault("continuous_features", ["x.y"])
    kwargs.setdefault("target_name", "label")
    return SimpleSparkDataset(training, validation, testing, **kwargs)


@pytest.fixture(scope="module")
def segments(spark_session):
    training = spark_session.createDataFrame(
        [(1, 0.5, "p", 0), (2, None, "q", 1), (1, 2.5, None, 1), (3, 1.0, "p", 0)], SCHEMA
    )
    validation = spark_session.createDataFrame([(2, 0.5, "q", 1), (3, 3.5, "p", 0)], SCHEMA)
    testing = spark_session.createDataFrame([(1, 1.5, "q", 0)], SCHEMA)
    return training, validation, testing


@pytest.fixture
def dataset(segments):
    return make(*segments, name="base")


# --- construction and checksums ----------------------------------------------


def test_declaration():
    assert SimpleSparkDataset.__mro__[1:3] == (BaseSparkDatasetMixin, SimpleDataset)
    # The fixed first line, then where to build one and what it holds, for help().
    first, rest = SimpleSparkDataset.__doc__.split("\n\n", 1)
    assert first == "\n    Implementation of the Simple dataset class using spark dataframes"
    assert "SimpleSparkDatasetBuilder" in rest and "segment" in rest and rest.endswith("\n    ")


@pytest.mark.parametrize(
    "values, texts, overall",
    [
        ((-1, 1, 0), ["ffffffffffffffff", "0000000000000001", ZERO], ZERO),
        ((2**63 - 1, 1, 0), ["7fffffffffffffff", "0000000000000001", ZERO], "8000000000000000"),
        (
            (-(2**63), -(2**63), 5),
            ["8000000000000000", "8000000000000000", "0000000000000005"],
            "0000000000000005",
        ),
        ((255, 0, 0), ["00000000000000ff", ZERO, ZERO], "00000000000000ff"),
    ],
)
def test_checksum_texts(segments, monkeypatch, values, texts, overall):
    monkeypatch.setattr(shared_module, "hash_sums", lambda frames: list(values))
    ds = make(*segments)
    assert list(ds.checksum.items()) == list(zip(KEYS, texts, strict=True))
    assert ds.overall_checksum == overall
    assert ds.checksum is ds._checksum


def test_checksums_of_many_rows_in_one_job(spark_session, ansi, count_jobs):
    # Thousands of 64-bit hashes overflow a plain Spark sum of longs, which raises with ANSI on.
    rows = spark_session.range(3000).selectExpr(
        "cast(id % 7 as int) as `a col`",
        "if(id % 11 = 0, null, id * 0.5) as `x.y`",
        "concat('v', cast(id % 13 as string)) as `b``q`",
        "cast(id % 2 as int) as label",
        "id % 3 as part",
    )
    frames = [rows.where(f"part = {i}").drop("part") for i in range(3)]
    with count_jobs() as jobs:
        ds = make(*frames)
    assert jobs.count == 1
    assert list(ds.checksum) == KEYS
    assert list(ds.checksum.values()) == [reference_text(f) for f in frames]
    assert ds.overall_checksum == reference_text(frames[0].union(frames[1]).union(frames[2]))


def test_segment_hashes_equal_hash_df(spark_session, ansi):
    frames = [
        spark_session.range(500).selectExpr("id", "cast(id as string) as `a b`"),
        spark_session.createDataFrame([], "id long, `a b` string"),
        spark_session.createDataFrame([(-3, None)], "id long, `a b` string"),
        # Enough rows that a plain sum of their hashes leaves the range of a long.
        spark_session.range(20000, numPartitions=3).selectExpr(
            "id * 7919 as id", "cast(id % 5 as string) as `a b`"
        ),
    ]
    expected = [hash_df(f) for f in frames]
    assert [format(value % (1 << 64), "016x") for value in expected] == [reference_text(f) for f in frames]
    assert all(-(1 << 63) <= value < 1 << 63 for value in expected)
    assert hash_sums(frames) == expected


def test_each_segment_is_computed_once(spark_session, count_jobs):
    computed = spark_session.sparkContext.accumulator(0)

    def tick(value):
        computed.add(1)
        return value

    counted = F.udf(tick, "int")
    frames = [
        spark_session.range(start, start + rows, numPartitions=2).select(
            counted(F.col("id").cast("int")).alias("a col"),
            (F.col("id") * 0.5).alias("x.y"),
            F.lit("p").alias("b`q"),
            (F.col("id") % 2).cast("int").alias("label"),
        )
        for start, rows in ((0, 30), (30, 10), (40, 5))
    ]
    with count_jobs() as jobs:
        ds = make(*frames)
    assert jobs.count == 1
    # All data, every segment, every count and the dataset's other reads: no row twice.
    assert ds.number_of_samples == 45
    counts = (ds.number_of_training_samples, ds.number_of_validation_samples, ds.number_of_testing_samples)
    assert counts == (30, 10, 5)
    assert len(ds.features_training.collect()) == 30
    assert len(ds.feature_testing("x.y", "`a col` > 41").collect()) == 3
    assert ds.get_segment_data(name="label", dataset_segment=DatasetSegment.VALIDATION).count() == 10
    assert ds.mean("a col", DatasetSegment.TRAINING) == 14.5
    assert len(ds.to_dataframe()) == 45
    assert ds.histogram("x.y", bins=3)[1] == [15, 15, 15]
    assert computed.value == 45
    # The caller's frames are left as they were given: not persisted.
    assert not any(f.is_cached or f.storageLevel.useMemory or f.storageLevel.useDisk for f in frames)


@pytest.mark.parametrize("flag", [True, 1, "yes"])
def test_algorithmic_dataset_hashes_nothing(segments, count_jobs, monkeypatch, flag):
    monkeypatch.setattr(shared_module, "hash_sums", lambda frames: pytest.fail("hashed"))
    with count_jobs() as jobs:
        ds = make(*segments, is_algorithmic=flag)
    assert jobs.count == 0
    assert ds.checksum == dict.fromkeys(KEYS, ZERO)
    assert ds.overall_checksum == ZERO


def test_is_algorithmic_none_hashes(segments):
    ds = make(*segments, is_algorithmic=None)
    assert ds.checksum["training_data"] == reference_text(segments[0])


def test_missing_segments_give_zero_checksums(segments):
    ds = make(None, segments[1])
    assert ds.checksum == {
        "training_data": ZERO,
        "validation_data": reference_text(segments[1]),
        "testing_data": ZERO,
    }
    assert ds.overall_checksum == reference_text(segments[1])


def test_no_segment_is_refused_before_hashing(count_jobs):
    with (
        count_jobs() as jobs,
        pytest.raises(ValueError, match="^Expected training, validation or test data.$"),
    ):
        make(None)
    assert jobs.count == 0


def test_fourteen_positional_arguments(segments):
    args = [*segments, FEATURES, ["a col", "b`q"], ["x.y"], None, None, None, "label", None, "n", False, True]
    ds = SimpleSparkDataset(*args)
    assert ds.overall_checksum == ZERO
    assert ds.name == "n"
    assert ds.target_categorical is False
    assert ds._prediction_categorical is True
    assert ds.get_predictions_cache() is None


# --- filter ---------------------------------------------------------------------


@pytest.mark.parametrize(
    "segment, kept",
    [
        (DatasetSegment.ALL, (True, True, True)),
        (DatasetSegment.TRAINING, (True, False, False)),
        (DatasetSegment.VALIDATION, (False, True, False)),
        (DatasetSegment.TESTING, (False, False, True)),
    ],
)
def test_filter_keeps_the_chosen_segments(dataset, segments, count_jobs, segment, kept):
    condition = "`a col` > 1"
    with count_jobs() as jobs:
        derived = dataset.filter(condition, segment)
    assert jobs.count == 0
    assert type(derived) is SimpleSparkDataset
    got = [derived._training_data, derived._validation_data, derived._testing_data]
    for frame, source, keep in zip(got, segments, kept, strict=True):
        assertDataFrameEqual(frame, source.filter(condition) if keep else source.limit(0))
        assert frame.schema == source.schema
    assert derived.name == "base|`a col` > 1"
    assert derived.checksum == dict.fromkeys(KEYS, ZERO)
    assert derived.overall_checksum == ZERO
    assert derived.all_feature_names == dataset.all_feature_names
    assert derived.get_predictions_cache() is None


def test_filter_refusals(dataset):
    with pytest.raises(ValueError, match="^Expected training, validation or test data.$"):
        dataset.filter("`a col` > 1", "training")
    with pytest.raises(PySparkException):  # the empty text is handed to Spark, which rejects it
        dataset.filter("")


def test_filter_chain_names_and_shared_history(dataset):
    derived = dataset.filter("`a col` > 1").filter("label = 1")
    assert derived.name == "base|`a col` > 1|label = 1"
    derived.history.append(("step", "x", {}))
    assert dataset.history == [("step", "x", {})]
    dataset.history.append(("other", "y", {}))
    assert derived.history is dataset.history


def test_filtered_dataset_groups_its_rows_as_its_filtered_segments_do(spark_session):
    source = spark_session.range(300, numPartitions=5).selectExpr(
        "cast(id % 7 as int) as `a col`", "id * 0.5 as `x.y`", "'p' as `b``q`", "cast(id % 2 as int) as label"
    )
    segments = source.randomSplit([0.5, 0.3, 0.2], seed=3)
    ds = make(*segments)
    ds.to_dataframe()  # the source's segments and all data are held before the filter
    derived = ds.filter("`a col` != 3")
    filtered = [segment.filter("`a col` != 3") for segment in segments]
    united = filtered[0].union(filtered[1]).union(filtered[2]).coalesce(5)
    layout = [tuple(r) for r in derived._all_data.select(F.spark_partition_id(), "*").collect()]
    assert layout == [tuple(r) for r in united.select(F.spark_partition_id(), "*").collect()]


def test_filter_with_all_rows_keeps_them(dataset):
    derived = dataset.filter("label >= 0")
    assertDataFrameEqual(derived._all_data, dataset._all_data)
    assert derived.name != dataset.name


def test_filter_of_a_dataset_with_predictions(spark_session):
    df = spark_session.createDataFrame([(1, 1, 1), (2, 0, 1), (3, 1, 0)], "f int, pred int, label int")
    ds = SimpleSparkDataset(
        df, df, df, ["f", "pred"], ["f", "pred"], target_name="label", prediction_name="pred", name="p"
    )
    derived = ds.filter("f > 1")
    assert derived.prediction_name == "pred"
    assert derived.all_feature_names == ("f",)
    assert [r.pred for r in derived.prediction_training.collect()] == [0, 1]
    assert derived.get_metric_calculation_params()[0].columns == ["f", "label", "pred"]


# --- compare_feature ----------------------------------------------------------------


@pytest.fixture
def pair(spark_session):
    def build(this, other, target="label"):
        # Two single-segment datasets; checksums are not what these tests look at.
        return tuple(
            SimpleSparkDataset(
                spark_session.createDataFrame(rows, f"`a.b` string, {label} int"),
                feature_names=["a.b"],
                categorical_features=["a.b"],
                target_name=label,
                is_algorithmic=True,
            )
            for rows, label in [(this, "label"), (other, target)]
        )

    return build


@pytest.mark.parametrize(
    "this, other, feature, same",
    [
        ([("a", 1), ("a", 2), ("b", 3)], [("b", 3), ("a", 1), ("a", 2)], "a.b", True),
        ([("a", 1), ("a", 2), ("b", 3)], [("a", 1), ("b", 2), ("b", 3)], "a.b", False),
        ([("a", 1), (None, 2)], [(None, 2), ("a", 1)], "a.b", True),
        ([("a", 1), ("b", 1)], [("a", 1), ("b", 2)], "label", False),
        ([("a", 1), ("b", 2)], [("a", 2), ("b", 1)], "label", True),
    ],
)
def test_compare_feature_is_a_multiset_test(pair, this, other, feature, same):
    first, second = pair(this, other)
    assert first.compare_feature(second, feature) is same
    assert second.compare_feature(first, feature) is same


def test_compare_feature_with_itself(dataset):
    assert all(dataset.compare_feature(dataset, name) for name in [*FEATURES, "label"])


def test_compare_feature_target_of_another_name(pair):
    first, second = pair([("a", 1), ("b", 0)], [("x", 0), ("y", 1)], target="outcome")
    assert first.compare_feature(second, "label") is True
    assert first.compare_feature(second, "a.b") is False


def test_compare_feature_of_different_sizes_runs_no_comparison(pair, count_jobs):
    first, second = pair([("a", 1)], [("a", 1), ("a", 1)])
    assert (first.number_of_samples, second.number_of_samples) == (1, 2)
    with count_jobs() as jobs:
        assert first.compare_feature(second, "a.b") is False
    assert jobs.count == 0


# --- prediction cache ----------------------------------------------------------------


def test_prediction_cache_lifecycle(spark_session, dataset):
    first = spark_session.createDataFrame([(1, 0, 1), (2, 1, 1)], "`a col` int, label int, `p.q` int")
    second = spark_session.createDataFrame([(5, 1, 0)], "`a col` int, label int, `p.q` int")
    assert dataset.get_predictions_cache() is None

    dataset.cache_predictions(first, "p.q", "")
    cache = dataset.get_predictions_cache()
    assert type(cache) is SimpleSparkPredictionCache
    assert cache.get_data() is first and first.is_cached
    assert (cache.get_target("x"), cache.get_predicted("x"), cache.get_protected()) == ("label", "p.q", None)
    filtered = cache.get_data("`a col` > 1")
    assert [r["a col"] for r in filtered.collect()] == [2]

    dataset.cache_predictions(second, "other", "`a col` > 3")
    assert dataset.get_predictions_cache() is cache
    assert not second.is_cached
    assert cache.get_predicted() == "other"
    assert [r["a col"] for r in cache.get_data().collect()] == [5]
    assert [r["a col"] for r in cache.get_data("`a col` > 1").collect()] == [5]


def test_failing_condition_leaves_the_cache(spark_session, dataset):
    frame = spark_session.createDataFrame([(1, 0, 1)], "`a col` int, label int, p int")
    dataset.cache_predictions(frame, "p", "")
    with pytest.raises(PySparkException):
        dataset.cache_predictions(frame, "q", "no_such_column > 1")
    assert dataset.get_predictions_cache().get_predicted() == "p"
