"""Runs the examples of the package's docstrings as tests, each with a Spark session named ``spark``.

Plain ``pytest`` collects them (``testpaths`` names ``src/spark``): every module of the package
is collected for its examples here, and no test module is collected twice. The session is the
tests' own local one (``tests/spark_testing.py``). This file lies outside the package, so
neither the wheel nor the source distribution holds it.
"""

import sys
from pathlib import Path

import pytest
from _pytest.doctest import DoctestModule

_PACKAGE = Path(__file__).resolve().parent / "spark"
_TESTS = _PACKAGE.parent.parent / "tests"

if str(_TESTS) not in sys.path:
    sys.path.insert(0, str(_TESTS))

from spark_testing import local_session  # noqa: E402


def pytest_collect_file(file_path: Path, parent: pytest.Collector):
    # With --doctest-modules pytest collects the examples itself.
    if parent.config.option.doctestmodules:
        return None
    if file_path.suffix == ".py" and _PACKAGE in file_path.resolve().parents:
        return DoctestModule.from_parent(parent, path=file_path)
    return None


@pytest.fixture(scope="session")
def doctest_spark_session():
    # The settings of the tests' session, which this one is when both run in one process.
    session = local_session("morvik-spark-tests", shuffle_partitions=4, adaptive=False, default_parallelism=2)
    yield session
    session.stop()


@pytest.fixture(autouse=True)
def _spark_in_examples(doctest_namespace, doctest_spark_session):
    doctest_namespace["spark"] = doctest_spark_session
