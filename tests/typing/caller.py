"""A caller's script, as a user writes one: never run by the tests, only type-checked.

``mypy tests/typing/caller.py`` checks it against the package's annotations.
"""

import datetime
import math
from decimal import Decimal
from typing import Dict, List, Tuple

from pyspark.sql import DataFrame, SparkSession

from morvik.biasparams import BiasParams
from morvik.datasets import DatasetSegment
from spark.calculation_handlers import spark_histogram_handler, spark_ks_2samp
from spark.datasets import (
    BiasSparkDataset,
    BiasSparkDatasetBuilder,
    SimpleSparkDataset,
    SimpleSparkDatasetBuilder,
)
from spark.metrics import spark_accuracy, spark_equal_opportunity, spark_metric_diff, spark_true_pos_rate

session = SparkSession.builder.master("local[2]").getOrCreate()
loans: DataFrame = session.read.parquet("loans.parquet")

# One call, with the split and the roles; then the same dataset step by step.
dataset: SimpleSparkDataset = SimpleSparkDatasetBuilder.dataset(
    loans, label="approved", cat_col=["region"], train_valid_test_splits=(0.7, 0.15, 0.15)
)
builder = SimpleSparkDatasetBuilder.from_spark_dataframe(loans, (0.7, 0.15, 0.15), target_feature="approved")
stepwise: SimpleSparkDataset = builder.add_name("loans").set_categorical_target().build()

# Statistics a report needs, and arithmetic on them.
average = dataset.mean("income", DatasetSegment.TRAINING)
middle = dataset.median("income")
low, high = dataset.quantiles("income", [0.1, 0.9])
# The median and quantiles are values of the column's own type: numbers here, dates below.
assert not isinstance(middle, datetime.date)
assert not isinstance(low, datetime.date) and not isinstance(high, datetime.date)
spread = float(high) - float(low)
skewed = not math.isnan(float(average)) and abs(float(average) - float(middle)) > spread / 4
exact_average = average if isinstance(average, Decimal) else Decimal(str(average))
# A numeric column's median and quantiles convert as they come, without a cast or a narrowing.
median_income: float = float(dataset.median("income"))
income_deciles: List[float] = [float(q) for q in dataset.quantiles("income", [0.1, 0.5, 0.9])]
first_opened, last_opened = dataset.quantiles("opened", [0.0, 1.0])
typical_opening = dataset.median("opened")
if isinstance(first_opened, datetime.date) and isinstance(last_opened, datetime.date):
    days_open = (last_opened - first_opened).days
std = dataset.feature_combined_std(stepwise, "income")
pooled = std if std is not None else math.nan
labels_and_counts = dataset.histogram("region")
profile = dataset.generate_data_profile()
numeric_income = dataset.is_numerical("income") is True
counts: Dict[str, int] = {
    "all": dataset.number_of_samples,
    "training": dataset.number_of_training_samples,
    "declined": dataset.filter_count("approved = 0", DatasetSegment.VALIDATION),
}
duplicates = list(dataset.check_duplicate_row_violations())
disorder = list(dataset.check_column_ordering_violations("income", "debt"))
regions: Tuple[object, ...] = dataset.get_feature_categories("region")

# Drift between the segments.
training_income, validation_income = dataset.feature_training("income"), dataset.feature_validation("income")
expected, new = spark_histogram_handler(training_income, validation_income, number_of_bins=10)
statistic, p_value = spark_ks_2samp(dataset.feature_training("income"), dataset.feature_testing("income"))
drifted = p_value < 0.05

# A bias dataset and its metrics on the validation segment.
params: BiasParams = BiasSparkDatasetBuilder.bias_params(protected="gender", positive_outcome_label=1)
bias: BiasSparkDataset = BiasSparkDatasetBuilder.dataset(loans, label="approved", bias_params=params)
frame, prediction, target, protected = bias.get_metric_calculation_params()
accuracy: float = spark_accuracy(pred="score", label=target, data=frame)
true_positives: float = spark_true_pos_rate(pred="score", label=target, positive_outcome_label=1, data=frame)
opportunity: float = spark_equal_opportunity(pred="score", label=target, positive_outcome_label=1, data=frame)


def accuracy_by_name(data: DataFrame, pred: str, label: str, **kwargs: object) -> Dict[str, float]:
    # The difference reads the metric's value under the metric's own name.
    return {"accuracy_by_name": spark_accuracy(pred=pred, label=label, data=data)}


gap: float = spark_metric_diff(accuracy_by_name, "score", target, "gender", frame, "f", "m", 1, 0)
summary: List[float] = [float(average), pooled, accuracy, true_positives, opportunity, gap]
