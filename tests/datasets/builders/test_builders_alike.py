"""What the simple and the bias builder do alike: the split by whole-number weights, and the
one-call dataset that is built and announced once."""

import pytest

from morvik.biasparams import BiasParams
from morvik.db.events import Events
from spark.datasets.bias_spark_dataset import BiasSparkDataset
from spark.datasets.builders.bias_dataset_builder import BiasSparkDatasetBuilder
from spark.datasets.builders.simple_dataset_builder import SimpleSparkDatasetBuilder
from spark.datasets.simple_spark_dataset import SimpleSparkDataset


@pytest.fixture(scope="module")
def frame(rows_of):
    # y, the last column, is the default target.
    return rows_of(["id", "group", "flag", "amount", "colour", "y"])


INTEGER_SPLITS = [
    # (case id, builder, weights, the seed given (none: the default), the parts left empty)
    ("simple-all-training", SimpleSparkDatasetBuilder, (1, 0, 0), (3,), [1, 2]),
    ("simple-halves", SimpleSparkDatasetBuilder, (0.5, 0.5, 0), (3,), [2]),
    ("simple-all-validation", SimpleSparkDatasetBuilder, [0, 1, 0], (3,), [0, 2]),
    ("simple-divided", SimpleSparkDatasetBuilder, (2, 1, 1), (3,), []),
    ("bias-all-training", BiasSparkDatasetBuilder, (1, 0, 0), (), [1, 2]),
    ("bias-halves", BiasSparkDatasetBuilder, (0.5, 0.5, 0), (), [2]),
]


@pytest.mark.parametrize(
    "builder_class, weights, seed, empty_parts",
    [c[1:] for c in INTEGER_SPLITS],
    ids=[c[0] for c in INTEGER_SPLITS],
)
def test_build_splits_by_integer_weights(spark_session, recorded, builder_class, weights, seed, empty_parts):
    builder = builder_class().add_feature_data(spark_session.range(40))
    builder.add_train_test_valid_splits(weights, *seed).build()
    if sum(weights) == 1:
        # Weights that already sum to one are kept as given.
        assert builder.splits is weights
    counts = [part.count() for part in (builder.training_data, builder.validation_data, builder.test_data)]
    assert sum(counts) == 40
    assert [i for i, n in enumerate(counts) if n == 0] == empty_parts


ANNOUNCED = [
    # (case id, one-call build, dataset class, the protected column (none for the simple builder))
    ("simple", lambda df: SimpleSparkDatasetBuilder.dataset(df), SimpleSparkDataset, None),
    (
        "bias",
        lambda df: BiasSparkDatasetBuilder.dataset(df, bias_params=BiasParams(protected="group")),
        BiasSparkDataset,
        "group",
    ),
]


@pytest.mark.parametrize(
    "call, dataset_class, protected", [c[1:] for c in ANNOUNCED], ids=[c[0] for c in ANNOUNCED]
)
def test_dataset_builds_and_announces_once(frame, created, call, dataset_class, protected):
    dataset = call(frame)
    assert isinstance(dataset, dataset_class)
    assert created == [(Events.DATASET_CREATED, dataset)]
    assert dataset.target_name == "y"
    if protected is not None:
        assert dataset.protected_name == protected
        assert protected not in dataset.feature_names
    # The default split: about 80 % training, 20 % validation, nothing for testing.
    assert dataset.number_of_testing_samples == 0
    assert 0.7 < dataset.number_of_training_samples / 4000 < 0.9
    assert dataset.number_of_samples == 4000
