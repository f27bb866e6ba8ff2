import math
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest
from pyspark.sql import DataFrame as SparkDataFrame
from pyspark.sql import functions as F
from pyspark.sql.types import DoubleType, LongType
from sklearn.linear_model import LinearRegression

from morvik.calculation_handlers import calculate_with, implementation_for, registrations
from spark.model import SparkPrecalculatedModel
from spark.utils import (
    computeNumericHistogram,
    computeNumericHistogram2,
    guess_cont_cat_col,
    hash_df,
    predictions_from_sklearn,
)

TWO_64 = 1 << 64


def wrapped_sum(values):
    """The signed 64-bit value of a sum taken modulo 2**64."""
    total = sum(values) % TWO_64
    return total - TWO_64 if total >= 1 << 63 else total


# --- hash_df ---------------------------------------------------------------


def test_hash_df_matches_wrapped_sum_of_row_hashes(spark, ansi):
    df = spark.range(5000).selectExpr("id", "cast(id * 7 % 13 as string) as `a b`", "id / 3 as `c.d`")
    row_hashes = [r[0] for r in df.select(F.xxhash64(*[F.col(f"`{c}`") for c in df.columns])).collect()]
    assert hash_df(df) == wrapped_sum(row_hashes)


def test_hash_df_equals_spark_sum_where_it_does_not_overflow(spark):
    df = spark.createDataFrame([(1, "x"), (2, "y")], "a int, b string")
    spark_sum = df.select(F.sum(F.xxhash64("a", "b"))).first()[0]
    assert hash_df(df) == spark_sum


def test_hash_df_single_row_is_that_rows_hash(spark):
    df = spark.createDataFrame([(1, "x")], "a int, b string")
    assert hash_df(df) == df.select(F.xxhash64("a", "b")).first()[0]


def test_hash_df_empty_frame_is_zero_in_one_job(spark, count_jobs):
    df = spark.createDataFrame([], "a int, b string")
    with count_jobs() as jobs:
        assert hash_df(df) == 0
    assert jobs.count == 1


def test_hash_df_runs_one_job(spark, count_jobs):
    df = spark.range(100)
    with count_jobs() as jobs:
        hash_df(df)
    assert jobs.count == 1


def test_hash_df_ignores_order_and_partitioning_but_not_column_order(spark):
    df = spark.range(300).selectExpr("id", "id % 7 as m")
    shuffled = df.orderBy(F.desc("id")).repartition(5)
    assert hash_df(df) == hash_df(shuffled)
    assert hash_df(df) != hash_df(df.select("m", "id"))


def test_hash_df_counts_duplicate_rows(spark):
    one = spark.createDataFrame([(1,)], "a int")
    two = spark.createDataFrame([(1,), (1,)], "a int")
    assert hash_df(two) == wrapped_sum([hash_df(one)] * 2)


# --- numeric histograms ----------------------------------------------------


@pytest.fixture
def one_to_five(spark):
    return spark.createDataFrame([(float(v),) for v in [1, 2, 3, 4, 5]], "x double")


def test_histogram_folds_maximum_into_last_bucket(one_to_five, count_jobs):
    with count_jobs() as jobs:
        edges, counts = computeNumericHistogram(one_to_five, "x", 2)
    assert (edges, counts) == ([1.0, 3.0, 5.0], [2, 3])
    assert jobs.count == 2


def test_histogram2_leaves_out_upper_bound(one_to_five, count_jobs):
    with count_jobs() as jobs:
        edges, counts = computeNumericHistogram2(one_to_five, "x", 5.0, 1.0, 2)
    assert (edges, counts) == ([1.0, 3.0, 5.0], [2, 2])
    assert jobs.count == 1


@pytest.mark.parametrize(
    "values, bins, expected_edges, expected_counts",
    [
        ([0, 10], 5, [0.0, 2.0, 4.0, 6.0, 8.0, 10.0], [1, 0, 0, 0, 1]),
        ([1, None, 3], 2, [1.0, 2.0, 3.0], [1, 1]),
        ([3, 4, 9], 1, [3.0, 9.0], [3]),
        # one distinct value: every value lands in the first bucket
        ([7, 7, None, 7], 3, [7.0, 7.0, 7.0, 7.0], [3, 0, 0]),
    ],
)
def test_histogram_integer_column(spark, values, bins, expected_edges, expected_counts):
    df = spark.createDataFrame([(v,) for v in values], "x int")
    edges, counts = computeNumericHistogram(df, "x", bins)
    assert edges == expected_edges
    assert all(isinstance(e, float) for e in edges)
    assert counts == expected_counts


def test_histogram_matches_numpy(spark):
    rng = np.random.default_rng(3)
    values = rng.normal(size=2000)
    df = spark.createDataFrame([(float(v),) for v in values], "x double")
    edges, counts = computeNumericHistogram(df, "x", 10)
    np_counts, np_edges = np.histogram(values, bins=10)
    assert counts == np_counts.tolist()
    np.testing.assert_allclose(edges, np_edges)


def test_histogram_skips_nan_and_infinities(spark, ansi):
    rows = [1.0, 2.0, 3.0, float("nan"), float("inf"), float("-inf"), None]
    df = spark.createDataFrame([(v,) for v in rows], "x double")
    edges, counts = computeNumericHistogram(df, "x", 2)
    assert edges == [1.0, 2.0, 3.0]
    assert counts == [1, 2]


def test_histogram_decimal_column_gives_decimal_edges(spark):
    df = spark.createDataFrame([(Decimal("1.5"),), (Decimal("2.5"),), (Decimal("3.5"),)], "x decimal(5,1)")
    edges, counts = computeNumericHistogram(df, "x", 2)
    assert all(isinstance(e, Decimal) for e in edges)
    assert edges == [Decimal("1.5"), Decimal("2.5"), Decimal("3.5")]
    assert counts == [1, 2]


@pytest.mark.parametrize("name", ["a b", "a.b", "a`b", "100%"])
def test_histograms_reach_oddly_named_columns(spark, name):
    df = spark.createDataFrame([(1, 0), (2, 0), (3, 0)], ["other", "placeholder"]).withColumnRenamed(
        "other", name
    )
    assert computeNumericHistogram(df, name, 2)[1] == [1, 2]
    assert computeNumericHistogram2(df, name, 3, 1, 2)[1] == [1, 1]


def test_histogram2_bounds_inside_data_drop_outside_values(spark):
    df = spark.createDataFrame([(float(v),) for v in range(10)], "x double")
    edges, counts = computeNumericHistogram2(df, "x", 6.0, 2.0, 2)
    assert edges == [2.0, 4.0, 6.0]
    assert counts == [2, 2]


def test_histogram2_equal_bounds_count_nothing(spark):
    df = spark.createDataFrame([(1.0,), (1.0,)], "x double")
    assert computeNumericHistogram2(df, "x", 1.0, 1.0, 2) == ([1.0, 1.0, 1.0], [0, 0])


@pytest.mark.parametrize("bound", [math.nan, math.inf, -math.inf])
def test_histogram2_refuses_non_finite_bounds_before_spark_work(spark, count_jobs, bound):
    df = spark.createDataFrame([(1.0,)], "x double")
    with count_jobs() as jobs, pytest.raises(ValueError, match="finite"):
        computeNumericHistogram2(df, "x", bound, 0.0, 2)
    assert jobs.count == 0


@pytest.mark.parametrize("func", ["one", "two"])
def test_histograms_with_zero_bins_fail_on_the_width(spark, func):
    df = spark.createDataFrame([(1.0,), (2.0,)], "x double")
    with pytest.raises(ZeroDivisionError):
        if func == "one":
            computeNumericHistogram(df, "x", 0)
        else:
            computeNumericHistogram2(df, "x", 2.0, 1.0, 0)


def test_histogram_of_column_without_values_fails(spark):
    df = spark.createDataFrame([(None,), (None,)], "x double")
    with pytest.raises(TypeError):
        computeNumericHistogram(df, "x", 2)


# --- column kind guess -------------------------------------------------------


@pytest.mark.parametrize(
    "n_rows, expr, categorical",
    [
        (1000, "cast(1 as int)", False),  # 1/1000 is not below the threshold
        (1001, "cast(1 as int)", True),
        (2000, "if(id % 10 = 0, null, 1)", False),  # the null is a second value
        (3000, "cast(id % 2 as decimal(10,2))", True),
        (3000, "cast(id % 2 as double)", False),
        (10, "cast(id as string)", True),
        (10, "id % 2 = 0", True),
        (5000, "id", False),
    ],
)
def test_guess_by_type_and_distinct_share(spark, n_rows, expr, categorical):
    df = spark.range(n_rows).selectExpr(f"{expr} as c")
    assert guess_cont_cat_col(df) == ((["c"], []) if categorical else ([], ["c"]))


def test_guess_sorts_names_by_character_code(spark):
    df = spark.createDataFrame([("x", "y", "z", 1.0)], "b string, A string, a string, v double")
    assert guess_cont_cat_col(df) == (["A", "a", "b"], ["v"])


def test_guess_runs_in_two_jobs_whatever_the_number_of_columns(spark, count_jobs):
    df = spark.range(20000).selectExpr(
        *[f"id % {k + 2} as `c {k}.x`" for k in range(12)], "cast(id as string) s"
    )
    with count_jobs() as jobs:
        categorical, continuous = guess_cont_cat_col(df)
    assert jobs.count == 2
    assert categorical == sorted(df.columns)
    assert continuous == []


@pytest.mark.parametrize(
    "schema, expected",
    [
        ("i int, s string, d double", (["s"], ["d", "i"])),  # no rows: integral columns stay continuous
        ("s string, d double", (["s"], ["d"])),
        ("", ([], [])),
    ],
)
def test_guess_on_frame_without_rows(spark, schema, expected):
    df = spark.createDataFrame([], schema) if schema else spark.range(0).select()
    assert guess_cont_cat_col(df) == expected


# --- predictions -------------------------------------------------------------


@pytest.fixture(scope="module")
def regression_frame(spark):
    pdf = pd.DataFrame({"x1": np.arange(20.0), "x2": np.arange(20.0) % 3, "y": np.arange(20) * 2})
    model = LinearRegression().fit(pdf[["x1", "x2"]], pdf["y"])
    df = spark.createDataFrame(pdf).withColumn("y", F.col("y").cast("int"))
    return model, pdf, df


def test_predictions_is_registered_for_spark_frames():
    assert ("predictions", SparkDataFrame) in registrations()
    assert implementation_for("predictions", spark_frame_instance()) is not None


def spark_frame_instance():
    from pyspark.sql import SparkSession

    return SparkSession.getActiveSession().range(1)


def test_predictions_default_features_and_double_column(spark, regression_frame, count_jobs):
    model, pdf, df = regression_frame
    features_only = df.drop("y")
    with count_jobs() as jobs:
        result, label = predictions_from_sklearn(model, features_only)
    assert jobs.count == 0
    assert label == "predictions"
    assert result.columns == ["x1", "x2", "predictions"]
    assert result.schema["predictions"].dataType == DoubleType()
    got = [r["predictions"] for r in result.orderBy("x1").collect()]
    np.testing.assert_allclose(got, model.predict(pdf[["x1", "x2"]]))


def test_predictions_target_left_out_and_type_given(spark, regression_frame):
    model, pdf, df = regression_frame
    result, label = predictions_from_sklearn(model, df, prediction_label="p q", target_label="y")
    assert label == "p q"
    assert result.schema["p q"].dataType == df.schema["y"].dataType
    expected = pdf[["x1", "x2"]].pipe(model.predict).astype(int).tolist()
    assert [r["p q"] for r in result.orderBy("x1").collect()] == expected


def test_predictions_given_feature_list_used_unchanged(spark, regression_frame):
    model, pdf, df = regression_frame
    renamed = df.withColumnRenamed("x1", "a.b")
    result, _ = predictions_from_sklearn(
        model, renamed, feature_cols=["a.b", "x2"], exclude_labels=["x2"], target_label="y"
    )
    assert result.count() == 20
    assert result.schema["predictions"].dataType == renamed.schema["y"].dataType


def test_predictions_through_host_dispatch(spark, regression_frame):
    model, _, df = regression_frame
    result, label = calculate_with("predictions", df, model, df.drop("y"), exclude_labels=["nothing"])
    assert label == "predictions" and result.count() == 20


def test_predictions_unknown_target_fails_at_call(spark, regression_frame):
    model, _, df = regression_frame
    with pytest.raises(KeyError):
        predictions_from_sklearn(model, df.drop("y"), target_label="missing")


class SubPrecalculated(SparkPrecalculatedModel):
    def __getstate__(self):  # the stored frame cannot travel to the workers
        return {}

    def predict(self, x):  # a subclass is called like any fitted model, with pandas batches
        return np.zeros(len(x))


def test_predictions_precalculated_model_exact_type(spark):
    stored = spark.createDataFrame([(1, 0.5), (2, 0.7)], "id long, score double")
    data = spark.createDataFrame([(1,), (2,), (3,)], "id long")
    model = SparkPrecalculatedModel(stored, "score")
    result, label = predictions_from_sklearn(model, data, prediction_label="ignored", target_label="id")
    assert label == "score"
    assert result.schema["score"].dataType == DoubleType()
    assert sorted(result.collect(), key=lambda r: r.id) == [(1, 0.5), (2, 0.7), (3, None)]

    sub = SubPrecalculated(stored, "score")
    result, label = predictions_from_sklearn(sub, data)
    assert label == "predictions"
    assert result.schema["predictions"].dataType == DoubleType()
    assert result.schema["id"].dataType == LongType()
    assert [r.predictions for r in result.collect()] == [0.0, 0.0, 0.0]
