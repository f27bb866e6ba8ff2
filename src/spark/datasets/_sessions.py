"""Which Spark sessions the datasets and builders work in.

A Spark dataset persists its segments and reads their partitions, which only a classic
Spark session (one that runs its driver in this process) offers; Spark Connect
DataFrames are refused before any Spark work starts.
"""

import sys
from typing import Any, Optional

_CONNECT_DATAFRAME_MODULE = "pyspark.sql.connect.dataframe"


def _connect_dataframe_type() -> Optional[type]:
    """Spark Connect's DataFrame class, or None while its module is not loaded.

    No Connect DataFrame can exist before its module is loaded, so the class is looked up
    among the loaded modules instead of being imported: importing it needs Connect's own
    dependencies (grpcio among them), which a classic installation need not have, and
    pyspark's import then fails (or, in an interpreter without a main script, exits).
    """
    module = sys.modules.get(_CONNECT_DATAFRAME_MODULE)
    frame_type = getattr(module, "DataFrame", None)
    return frame_type if isinstance(frame_type, type) else None


def require_classic_frame(value: Any, parameter: str) -> None:
    """Refuse a Spark Connect DataFrame, naming the parameter that got it.

    Parameters
    ----------
    value : Any
        The value given for ``parameter``; anything but a Connect DataFrame passes.
    parameter : str
        The name of the parameter (or builder attribute) as the caller knows it.

    Raises
    ------
    TypeError
        When ``value`` is a Spark Connect DataFrame.
    """
    connect_type = _connect_dataframe_type()
    if connect_type is not None and isinstance(value, connect_type):
        raise TypeError(
            f"{parameter} is a Spark Connect DataFrame, but Spark datasets need a classic Spark session: "
            "create the session with SparkSession.builder.master(...).getOrCreate() (not .remote(...)) "
            "and build the DataFrames in it."
        )
