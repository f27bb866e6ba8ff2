import contextlib
import os
import sys
import uuid

import pytest
from pyspark.sql import SparkSession

# Spark's Python workers must run the interpreter that runs the tests.
os.environ.setdefault("PYSPARK_PYTHON", sys.executable)
os.environ.setdefault("PYSPARK_DRIVER_PYTHON", sys.executable)
os.environ.setdefault("PYARROW_IGNORE_TIMEZONE", "1")
# ... and find the test modules, so that models defined in tests can be unpickled there.
_tests_dir = os.path.dirname(os.path.abspath(__file__))
os.environ["PYTHONPATH"] = os.pathsep.join(p for p in [_tests_dir, os.environ.get("PYTHONPATH")] if p)


@pytest.fixture(scope="session")
def spark():
    session = (
        SparkSession.builder.master("local[2]")
        .appName("morvik-spark-tests")
        .config("spark.sql.shuffle.partitions", "4")
        .config("spark.default.parallelism", "2")
        .config("spark.ui.enabled", "false")
        .config("spark.ui.showConsoleProgress", "false")
        .config("spark.sql.session.timeZone", "UTC")
        # Adaptive execution runs each shuffle stage as a job of its own; with it
        # off, one job is one action, which is what the job-count tests promise.
        .config("spark.sql.adaptive.enabled", "false")
        .config("spark.driver.extraJavaOptions", "-Duser.timezone=UTC")
        .config("spark.executor.extraJavaOptions", "-Duser.timezone=UTC")
        .getOrCreate()
    )
    session.sparkContext.setLogLevel("ERROR")
    yield session
    session.stop()


class JobCounter:
    """The number of Spark jobs that ran inside a ``with`` block."""

    def __init__(self, spark: SparkSession):
        self._sc = spark.sparkContext
        self.count = None

    @contextlib.contextmanager
    def __call__(self):
        group = f"count-{uuid.uuid4()}"
        self._sc.setJobGroup(group, "counted block")
        try:
            yield self
        finally:
            # The status tracker learns of jobs through the listener bus.
            self._sc._jsc.sc().listenerBus().waitUntilEmpty(30_000)
            self.count = len(self._sc.statusTracker().getJobIdsForGroup(group))
            self._sc.setLocalProperty("spark.jobGroup.id", None)
            self._sc.setLocalProperty("spark.job.description", None)


@pytest.fixture
def count_jobs(spark):
    """Use as ``with count_jobs() as jobs: ...``, then read ``jobs.count``."""
    return JobCounter(spark)


@pytest.fixture(params=[True, False], ids=["ansi-on", "ansi-off"])
def ansi(spark, request):
    """Runs the test with ``spark.sql.ansi.enabled`` true and then false."""
    previous = spark.conf.get("spark.sql.ansi.enabled")
    spark.conf.set("spark.sql.ansi.enabled", str(request.param).lower())
    yield request.param
    spark.conf.set("spark.sql.ansi.enabled", previous)
