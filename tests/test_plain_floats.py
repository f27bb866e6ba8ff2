"""The comparisons answer in plain Python floats, as their annotations and examples say: a numpy
float would print as ``np.float64(...)`` under numpy 2 and is no ``float`` to a strict caller."""

import math

import numpy as np
import pytest
import scipy.stats

from spark.calculation_handlers import scale_range, spark_histogram_handler, spark_ks_2samp

EXPECTED = [0.0, 1.0, 2.5, 9.0, 4.0, 7.5]
NEW = [8.0, 10.0, 3.0, 0.5]


def all_floats(values):
    return all(type(value) is float for value in values)


@pytest.mark.parametrize(
    "positions, low, high, scaled",
    [
        ([0.0, 50.0, 100.0], 2.0, 4.0, [2.0, 3.0, 4.0]),
        ([0.0, 25.0, 100.0], -1.0, 1.0, [-1.0, -0.5, 1.0]),
        ([3.0, 1.0, 2.0], 0.0, 10.0, [10.0, 0.0, 5.0]),
    ],
)
def test_scale_range_gives_floats(positions, low, high, scaled):
    result = scale_range(np.array(positions), low, high)
    assert result == scaled and all_floats(result)


@pytest.fixture
def samples(spark_session):
    def frame(values):
        return spark_session.createDataFrame([(v,) for v in values], "x double").repartition(3)

    return frame(EXPECTED), frame(NEW)


@pytest.mark.parametrize(
    "keywords, edges",
    [
        (dict(breakpoints=[0, 5, 10]), [0.0, 5.0, 10.0]),
        (dict(breakpoints=[-math.inf, 2, math.inf]), [-math.inf, 2.0, math.inf]),
        (dict(number_of_bins=2), [0.0, 5.0, 10.0]),
        (dict(number_of_bins=4, bucket_type="percent"), [0.0, 25.0, 50.0, 75.0, 100.0]),
    ],
    ids=["breakpoints", "open-ends", "equal-width", "over-0-to-100"],
)
def test_numeric_fractions_are_floats(samples, ansi, keywords, edges):
    expected_fractions, new_fractions = spark_histogram_handler(*samples, **keywords)
    for fractions, values in ((expected_fractions, EXPECTED), (new_fractions, NEW)):
        counts, _ = np.histogram(values, bins=edges)
        assert fractions == (counts / counts.sum()).tolist()
        assert all_floats(fractions)


def test_categorical_fractions_are_floats(samples, ansi):
    expected_fractions, new_fractions = spark_histogram_handler(*samples, is_categorical=True)
    assert len(expected_fractions) == len(set(EXPECTED) | set(NEW))
    assert all_floats(expected_fractions) and all_floats(new_fractions)


def test_ks_p_value_is_a_float(samples, ansi):
    statistic, p_value = spark_ks_2samp(*samples)
    reference = scipy.stats.ks_2samp(EXPECTED, NEW)
    m, n = len(EXPECTED), len(NEW)
    en = math.sqrt(m * n / (m + n))
    # scipy subtracts the two distribution functions in floats; the package divides once, exactly.
    assert statistic == pytest.approx(reference.statistic, rel=1e-12)
    assert p_value == scipy.stats.kstwobign.sf((en + 0.12 + 0.11 / en) * statistic)
    assert type(statistic) is float and type(p_value) is float


def test_ks_p_value_without_a_sample_is_a_float(spark_session, ansi):
    empty = spark_session.createDataFrame([], "x double")
    values = spark_session.createDataFrame([(1.0,), (2.0,)], "x double").repartition(3)
    assert spark_ks_2samp(empty, values) == (None, 1.0)
    assert type(spark_ks_2samp(values, empty)[1]) is float
