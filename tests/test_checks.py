"""The refusal of a column that is not numeric, shared by the histograms and the datasets."""

import pytest
from pyspark.sql import types as T

from spark._checks import require_numeric_column

NUMBERS = [T.ByteType(), T.ShortType(), T.IntegerType(), T.LongType(), T.FloatType(), T.DoubleType()]


@pytest.mark.parametrize("data_type", [*NUMBERS, T.DecimalType(38, 10)], ids=lambda t: t.simpleString())
def test_a_numeric_column_passes(data_type):
    require_numeric_column(data_type, "'v'", "It")


@pytest.mark.parametrize("data_type", [T.StringType(), T.BooleanType(), T.DateType()], ids=str)
def test_another_column_is_refused_with_what_to_do(data_type):
    with pytest.raises(TypeError) as refused:
        require_numeric_column(data_type, '"v" in the training data', "The mean")
    assert str(refused.value) == (
        f'The mean needs a numeric column, but column "v" in the training data is of type '
        f"{data_type.simpleString()}: use a byte, short, integer, long, float, double or decimal "
        "column, or cast this one to a numeric type."
    )


def test_the_type_names_given_and_also_allowed_decide():
    require_numeric_column(T.DateType(), "'d'", "The median", also=("date",))
    with pytest.raises(TypeError):
        require_numeric_column(T.LongType(), "'n'", "It", type_names=("double",))
