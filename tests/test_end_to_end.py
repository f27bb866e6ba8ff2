"""The quick-start flow end to end on scikit-learn's breast-cancer data.

The datasets are built once, as a user builds them (one-call operations, a fitted
scikit-learn pipeline's predictions), and every figure is checked against an
independent computation on the same rows in pandas, numpy, scipy or scikit-learn.
"""

import math
from types import SimpleNamespace

import numpy as np
import pytest
import scipy.stats
from pyspark.sql import functions as F
from sklearn import metrics
from sklearn.datasets import load_breast_cancer
from sklearn.impute import SimpleImputer
from sklearn.linear_model import LogisticRegression
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

from morvik.biasparams import BiasParams
from morvik.dataprofile import FeatureType
from morvik.datasets import DatasetSegment
from morvik.db.events import Events, subscribe, unsubscribe
from spark import BiasSparkDatasetBuilder, SimpleSparkDatasetBuilder
from spark.calculation_handlers import spark_histogram_handler, spark_ks_2samp
from spark.metrics import (
    spark_accuracy,
    spark_demographic_parity,
    spark_metric_diff,
    spark_true_neg_rate,
    spark_true_pos_rate,
)
from spark.utils import predictions_from_sklearn

FEATURES = ["mean radius", "mean texture", "mean smoothness", "worst area", "worst concavity"]
# The measurement given missing values: nulls in some rows, NaN in others.
GAPPY = "mean texture"
NULL_ROWS = [3, 50, 200, 401, 560]
NAN_ROWS = [7, 120, 333]
SEGMENTS = [DatasetSegment.TRAINING, DatasetSegment.VALIDATION, DatasetSegment.TESTING]


@pytest.fixture(scope="module")
def flow(spark_session):
    cancer = load_breast_cancer(as_frame=True)
    source = cancer.frame[FEATURES + ["target"]].copy()
    source.insert(0, "row_id", range(len(source)))
    large = source["mean radius"] > source["mean radius"].median()
    source["size_group"] = large.map({True: "large", False: "small"})

    complete = spark_session.createDataFrame(source)
    value = F.col(GAPPY)
    data = complete.withColumn(
        GAPPY,
        F.when(F.col("row_id").isin(NULL_ROWS), F.lit(None).cast("double"))
        .when(F.col("row_id").isin(NAN_ROWS), F.lit(math.nan))
        .otherwise(value),
    )
    # pandas holds both kinds of missing value as NaN.
    source.loc[NULL_ROWS + NAN_ROWS, GAPPY] = np.nan

    model = make_pipeline(SimpleImputer(), StandardScaler(), LogisticRegression(max_iter=1000))
    model.fit(source[FEATURES], source["target"])
    scored, prediction = predictions_from_sklearn(model, data, feature_cols=FEATURES, target_label="target")

    created = []

    def announced(event, dataset):
        created.append(dataset)

    subscribe(Events.DATASET_CREATED, announced)
    try:
        roles = dict(
            label="target",
            prediction=prediction,
            cat_col=["target", "size_group"],
            id_col=["row_id"],
            train_valid_test_splits=(0.6, 0.2, 0.2),
        )
        simple = SimpleSparkDatasetBuilder.dataset(scored, name="breast cancer", **roles)
        bias = BiasSparkDatasetBuilder.dataset(
            scored,
            bias_params=BiasParams(
                protected="size_group",
                privileged="small",
                unprivileged="large",
                positive_outcome_label=1,
                negative_outcome_label=0,
            ),
            name="breast cancer by size",
            **roles,
        )
    finally:
        unsubscribe(Events.DATASET_CREATED, announced)

    return SimpleNamespace(
        source=source.set_index("row_id"),
        model=model,
        prediction=prediction,
        simple=simple,
        bias=bias,
        created=created,
        collected=simple.to_dataframe(),
    )


def segment_ids(dataset, segment):
    return dataset.get_segment_data(name="row_id", dataset_segment=segment).toPandas()["row_id"]


def segment_values(dataset, name, segment):
    """The frame the system is handed and its values as pandas collects them."""
    frame = dataset.get_segment_data(name=name, dataset_segment=segment)
    return frame, frame.toPandas()[name]


def test_segments_split_the_rows_and_carry_the_models_predictions(flow):
    simple, bias, source = flow.simple, flow.bias, flow.source
    counts = [
        simple.number_of_training_samples,
        simple.number_of_validation_samples,
        simple.number_of_testing_samples,
    ]
    ids = [segment_ids(simple, segment) for segment in SEGMENTS]

    assert counts == [len(segment) for segment in ids]
    assert simple.number_of_samples == sum(counts) == len(source)
    assert all(count > 0.1 * len(source) for count in counts)
    pooled = np.concatenate(ids)
    assert sorted(pooled) == list(source.index)
    # The same seed splits the bias dataset's rows the same way.
    assert [list(segment_ids(bias, segment)) for segment in SEGMENTS] == [list(s) for s in ids]
    assert flow.created == [simple, bias]

    collected = flow.collected.set_index("row_id").loc[source.index]
    expected = flow.model.predict(source[FEATURES])
    np.testing.assert_array_equal(collected[flow.prediction].to_numpy(), expected)
    assert collected[GAPPY].isna().sum() == len(NULL_ROWS) + len(NAN_ROWS)


def group_accuracy_difference(frame, pred, label, protected):
    def accuracy(data, pred, label, **_):
        return {"accuracy": spark_accuracy(pred=pred, label=label, data=data)}

    return spark_metric_diff(
        metric=accuracy,
        pred=pred,
        label=label,
        protected=protected,
        data=frame,
        privileged="small",
        unprivileged="large",
        positive_outcome_label=1,
        negative_outcome_label=0,
    )


def reference_accuracy_difference(rows, pred, label, protected):
    def accuracy(group):
        part = rows[rows[protected] == group]
        return round(metrics.accuracy_score(part[label], part[pred]), 2)

    return accuracy("small") - accuracy("large")


@pytest.mark.parametrize(
    "system, reference",
    [
        (
            lambda frame, pred, label, _: spark_accuracy(pred=pred, label=label, data=frame),
            lambda rows, pred, label, _: round(metrics.accuracy_score(rows[label], rows[pred]), 2),
        ),
        (
            lambda frame, pred, label, _: spark_true_pos_rate(
                pred=pred, label=label, positive_outcome_label=1, data=frame
            ),
            lambda rows, pred, label, _: round(metrics.recall_score(rows[label], rows[pred], pos_label=1), 2),
        ),
        (
            lambda frame, pred, label, _: spark_true_neg_rate(
                pred=pred, label=label, negative_outcome_label=0, data=frame
            ),
            lambda rows, pred, label, _: round(metrics.recall_score(rows[label], rows[pred], pos_label=0), 2),
        ),
        (
            lambda frame, pred, label, _: spark_demographic_parity(
                pred=pred, positive_outcome_label=1, data=frame
            ),
            lambda rows, pred, label, _: round(float((rows[pred] == 1).mean()), 2),
        ),
        (group_accuracy_difference, reference_accuracy_difference),
    ],
    ids=["accuracy", "true-positive-rate", "true-negative-rate", "demographic-parity", "accuracy-diff"],
)
def test_validation_metrics_match_scikit_learn(flow, ansi, system, reference):
    frame, pred, label, protected = flow.bias.get_metric_calculation_params()
    rows = frame.toPandas()
    assert len(rows) == flow.bias.number_of_validation_samples
    # Both kinds of outcome and both groups are present, so no rate is empty.
    assert set(rows[label]) == set(rows[pred]) == {0, 1}
    assert set(rows[protected[0]]) == {"small", "large"}

    assert system(frame, pred, label, protected[0]) == reference(rows, pred, label, protected[0])


@pytest.mark.parametrize("name", ["worst area", GAPPY, "target"])
def test_ks_statistic_between_training_and_testing_matches_scipy(flow, name):
    training, training_values = segment_values(flow.simple, name, DatasetSegment.TRAINING)
    testing, testing_values = segment_values(flow.simple, name, DatasetSegment.TESTING)

    statistic, p_value = spark_ks_2samp(training, testing)

    # The test leaves out missing values.
    expected = scipy.stats.ks_2samp(training_values.dropna(), testing_values.dropna())
    # scipy subtracts two rounded fractions of at most 1; the statistic is the exact one.
    assert statistic == pytest.approx(expected.statistic, abs=math.ulp(1.0))
    assert 0 <= p_value <= 1


@pytest.mark.parametrize("name, bins", [("worst area", 6), ("mean radius", 15), (GAPPY, 10)])
def test_numeric_histogram_matches_numpy(flow, name, bins):
    labels, counts = flow.simple.histogram(name, bins)

    values = flow.collected[name].dropna().to_numpy()
    expected_counts, expected_edges = np.histogram(values, bins=bins)
    assert counts == expected_counts.tolist()
    assert labels == [str(round(float(edge), 2)) for edge in expected_edges]


@pytest.mark.parametrize("name", ["size_group", "target"])
def test_histogram_of_a_few_values_matches_pandas_value_counts(flow, name):
    labels, counts = flow.simple.histogram(name)

    expected = flow.collected[name].value_counts()
    assert dict(zip(labels, counts, strict=True)) == {str(value): n for value, n in expected.items()}


def test_data_profile_matches_pandas(flow):
    profile = flow.simple.generate_data_profile()
    collected = flow.collected
    rows = len(collected)

    names = [p.feature for p in profile.feature_profiles]
    assert sorted(names) == sorted(["row_id", *FEATURES, "size_group", "target", flow.prediction])
    for p in profile.feature_profiles:
        values = collected[p.feature]
        missing = int(values.isna().sum())
        assert (p.feature, p.missing_values) == (p.feature, missing)
        assert p.missing_values_percentage == pytest.approx(missing / rows)
        if p.type == FeatureType.Continuous:
            assert p.distinct_values == rows
            assert (p.feature, p.minimum) == (p.feature, values.min())
            if p.feature == GAPPY:
                # Spark orders NaN above every number, so the maximum of a column holding NaN
                # is NaN, where pandas skips NaN.
                assert math.isnan(p.maximum)
            else:
                assert (p.feature, p.maximum) == (p.feature, values.max())
        else:
            assert (p.feature, p.distinct_values) == (p.feature, values.nunique())
            assert math.isnan(p.minimum) and math.isnan(p.maximum)

    by_name = {p.feature: p for p in profile.feature_profiles}
    assert by_name[GAPPY].missing_values == len(NULL_ROWS) + len(NAN_ROWS)
    assert [by_name[n].type for n in ("row_id", "size_group", "target", "worst area")] == [
        FeatureType.ID,
        FeatureType.Categorical,
        FeatureType.Categorical,
        FeatureType.Continuous,
    ]


@pytest.mark.parametrize(
    "name, edges",
    [
        # Edges at values of the data, with rows below the first and above the last.
        ("worst area", lambda values: np.quantile(values, [0.1, 0.35, 0.6, 0.9], method="lower")),
        ("worst area", 8),
        (GAPPY, 8),
    ],
    ids=["breakpoints", "bins", "bins-with-missing"],
)
def test_histogram_fractions_between_training_and_testing_match_numpy(flow, name, edges):
    training, training_values = segment_values(flow.simple, name, DatasetSegment.TRAINING)
    testing, testing_values = segment_values(flow.simple, name, DatasetSegment.TESTING)
    training_values, testing_values = training_values.dropna(), testing_values.dropna()

    if callable(edges):
        edges = [float(edge) for edge in edges(np.concatenate([training_values, testing_values]))]
        expected, new = spark_histogram_handler(training, testing, breakpoints=edges)
    else:
        expected, new = spark_histogram_handler(training, testing, number_of_bins=edges)
        edges = np.histogram_bin_edges(np.concatenate([training_values, testing_values]), bins=edges)

    for fractions, values in ((expected, training_values), (new, testing_values)):
        counts, _ = np.histogram(values, bins=edges)
        assert fractions == pytest.approx(counts / counts.sum(), abs=1e-12)
