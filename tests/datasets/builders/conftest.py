import os

import pytest

from morvik.config import reset_config
from morvik.db.events import Events, subscribe, unsubscribe
from spark.datasets.builders import bias_dataset_builder, simple_dataset_builder


@pytest.fixture(autouse=True)
def isolated_config(tmp_path, monkeypatch):
    """Only what a test sets itself reaches the configuration decorators."""
    empty = tmp_path / "config.toml"
    empty.write_text("")
    for name in list(os.environ):
        if name.startswith("MORVIK_"):
            monkeypatch.delenv(name)
    monkeypatch.setenv("MORVIK_CONFIG_FILE", str(empty))
    yield
    reset_config()


# The columns of the test modules' 4000-row frames, by name. Over 4000 rows the column-kind
# guess makes group and colour (texts), flag and y (two values each) categorical, and id
# (all distinct) and amount (double) continuous.
COLUMN_EXPRESSIONS = {
    "id": "id",
    "group": "if(id % 3 = 0, 'a', 'b') as group",
    "flag": "cast(id % 2 as int) as flag",
    "amount": "cast(id as double) / 4 as amount",
    "colour": "concat('c', cast(id % 3 as string)) as colour",
    "y": "cast(id % 5 = 0 as int) as y",
}


@pytest.fixture(scope="session")
def rows_of(spark_session):
    """``rows_of(names)``: the ids 0 to 3999 and the named columns made of them, in that order."""

    def frame(names):
        return spark_session.range(4000).selectExpr(*(COLUMN_EXPRESSIONS[name] for name in names))

    return frame


@pytest.fixture(scope="module")
def halves(frame):
    """The even and the odd rows of the test module's own ``frame``."""
    return frame.where("id % 2 = 0"), frame.where("id % 2 = 1")


@pytest.fixture
def created():
    """The DATASET_CREATED events sent while the test runs, as (event, payload) pairs."""
    seen = []

    def record(event, payload):
        seen.append((event, payload))

    subscribe(Events.DATASET_CREATED, record)
    yield seen
    unsubscribe(Events.DATASET_CREATED, record)


class RecordedDataset:
    """Stands in for the dataset classes: keeps the keywords it is constructed with."""

    def __init__(self, **kwargs):
        self.kwargs = kwargs


@pytest.fixture
def recorded(monkeypatch):
    """Both builders construct a RecordedDataset in place of their dataset class."""
    monkeypatch.setattr(simple_dataset_builder, "SimpleSparkDataset", RecordedDataset)
    monkeypatch.setattr(bias_dataset_builder, "BiasSparkDataset", RecordedDataset)
