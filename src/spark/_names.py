"""Column names are data: these helpers make a name reach its very column."""

from typing import Iterable, List

from pyspark.sql import Column
from pyspark.sql import functions as F


def quote_identifier(name: str) -> str:
    """The name as a Spark SQL identifier: in backquotes, each backquote doubled."""
    return "`" + name.replace("`", "``") + "`"


def column(name: str) -> Column:
    """A column reference to the column called exactly ``name``."""
    return F.col(quote_identifier(name))


def format_literal(text: str) -> str:
    """``text`` escaped for use inside a ``format_string`` pattern."""
    return text.replace("%", "%%")


def columns(names: Iterable[str]) -> List[Column]:
    """Column references to exactly the given names, in their order."""
    return [column(n) for n in names]
