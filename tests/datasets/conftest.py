import sys
import types

import pytest

_CONNECT_MODULE = "pyspark.sql.connect.dataframe"


def _stand_in_connect_frame(monkeypatch):
    """An instance of a stand-in for Spark Connect's DataFrame class, which is registered under the
    Connect module's name; any use of it beyond its type fails the test."""
    module = types.ModuleType(_CONNECT_MODULE)

    class DataFrame:
        def __getattr__(self, name):
            raise AssertionError(f"the Connect frame was used ({name}) before it was refused")

    DataFrame.__module__ = _CONNECT_MODULE
    module.DataFrame = DataFrame
    monkeypatch.setitem(sys.modules, _CONNECT_MODULE, module)
    return DataFrame()


def _pyspark_connect_frame():
    """An instance of pyspark's own Connect DataFrame class, made without a session (no Connect
    server is needed to tell its type); skipped where Connect's dependencies are not installed."""
    try:
        from pyspark.sql.connect.dataframe import DataFrame
    except (ImportError, SystemExit):  # pragma: no cover - depends on the installation
        pytest.skip("pyspark's Connect client is not installed")
    return object.__new__(DataFrame)


@pytest.fixture(params=["stand-in", "pyspark"])
def connect_frame(request, monkeypatch):
    """A Spark Connect DataFrame, as a stand-in class and as pyspark's own class where it imports."""
    if request.param == "stand-in":
        return _stand_in_connect_frame(monkeypatch)
    return _pyspark_connect_frame()
