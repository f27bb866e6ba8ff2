import os

import pytest

from spark_testing import JobCounter, local_session

# Spark's Python workers find the test modules, so that models defined in tests can be unpickled there.
_tests_dir = os.path.dirname(os.path.abspath(__file__))
os.environ["PYTHONPATH"] = os.pathsep.join(p for p in [_tests_dir, os.environ.get("PYTHONPATH")] if p)


@pytest.fixture(scope="session")
def spark_session():
    session = local_session("morvik-spark-tests", shuffle_partitions=4, adaptive=False, default_parallelism=2)
    yield session
    session.stop()


@pytest.fixture
def count_jobs(spark_session):
    """Use as ``with count_jobs() as jobs: ...``, then read ``jobs.count``."""
    return JobCounter(spark_session)


@pytest.fixture(params=[True, False], ids=["ansi-on", "ansi-off"])
def ansi(spark_session, request):
    """Runs the test with ``spark.sql.ansi.enabled`` true and then false."""
    previous = spark_session.conf.get("spark.sql.ansi.enabled")
    spark_session.conf.set("spark.sql.ansi.enabled", str(request.param).lower())
    yield request.param
    spark_session.conf.set("spark.sql.ansi.enabled", previous)


@pytest.fixture(params=[1, 400], ids=["shuffle-1", "shuffle-400"])
def shuffle_partitions(spark_session, request):
    """Runs the test with ``spark.sql.shuffle.partitions`` 1 and then 400."""
    previous = spark_session.conf.get("spark.sql.shuffle.partitions")
    spark_session.conf.set("spark.sql.shuffle.partitions", str(request.param))
    yield request.param
    spark_session.conf.set("spark.sql.shuffle.partitions", previous)
