"""The local Spark session and the job counter shared by the tests and the benchmarks.

Plain Python, no pytest: ``tests/conftest.py`` builds its session fixture from it, and
``benchmarks/common.py`` its sessions and measures.
"""

from __future__ import annotations

import contextlib
import os
import sys
import uuid

from pyspark.sql import SparkSession

# Spark's Python workers must run the interpreter that runs the driver.
os.environ.setdefault("PYSPARK_PYTHON", sys.executable)
os.environ.setdefault("PYSPARK_DRIVER_PYTHON", sys.executable)
os.environ.setdefault("PYARROW_IGNORE_TIMEZONE", "1")


def local_session(
    app_name: str,
    master: str = "local[2]",
    shuffle_partitions: int = 4,
    adaptive: bool = False,
    default_parallelism: int | None = None,
) -> SparkSession:
    """A local session whose clocks, driver's and workers', are in UTC, without the web UI.

    Adaptive execution runs each shuffle stage as a job of its own; with ``adaptive``
    off, one job is one action.
    """
    builder = (
        SparkSession.builder.master(master)
        .appName(app_name)
        .config("spark.sql.shuffle.partitions", str(shuffle_partitions))
        .config("spark.sql.adaptive.enabled", str(adaptive).lower())
        .config("spark.ui.enabled", "false")
        .config("spark.ui.showConsoleProgress", "false")
        .config("spark.sql.session.timeZone", "UTC")
        .config("spark.driver.extraJavaOptions", "-Duser.timezone=UTC")
        .config("spark.executor.extraJavaOptions", "-Duser.timezone=UTC")
    )
    if default_parallelism is not None:
        builder = builder.config("spark.default.parallelism", str(default_parallelism))
    session = builder.getOrCreate()
    session.sparkContext.setLogLevel("ERROR")
    return session


class JobCounter:
    """The number of Spark jobs that ran inside a ``with`` block."""

    def __init__(self, spark_session: SparkSession, wait_ms: int = 30_000):
        self._sc = spark_session.sparkContext
        self._wait_ms = wait_ms
        self.count = None
        self.group = None  # the job group of the block being counted

    @contextlib.contextmanager
    def __call__(self, description: str = "counted block"):
        group = f"count-{uuid.uuid4()}"
        self.group = group
        self._sc.setJobGroup(group, description)
        try:
            yield self
        finally:
            # The status tracker learns of jobs through the listener bus.
            self._sc._jsc.sc().listenerBus().waitUntilEmpty(self._wait_ms)
            self.count = len(self._sc.statusTracker().getJobIdsForGroup(group))
            self._sc.setLocalProperty("spark.jobGroup.id", None)
            self._sc.setLocalProperty("spark.job.description", None)
