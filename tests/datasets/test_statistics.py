"""The percentiles with NaN in Spark's place, from the counts of their aggregate."""

import math

from pyspark.sql import Row
from pyspark.sql import types as T

from spark.datasets._statistics import nan_placed

INF = float("inf")


def test_nan_is_placed_by_the_counts_where_the_sketch_errs():
    # On many values the sketch's percentile may miss its rank: a level within the numbers
    # that reached into the NaN (+inf to the sketch) gives the greatest number, a level past
    # the numbers gives NaN, whatever the sketch gave.
    row = Row(q=[INF, 5.0, INF], values=10, nans=2, greatest=7.0)
    placed = nan_placed(row, T.DoubleType(), [0.8, 0.9, 0.75], "q")
    assert placed[0] == 7.0 and math.isnan(placed[1]) and placed[2] == 7.0
