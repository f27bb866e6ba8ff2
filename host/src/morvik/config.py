"""Configuration of the host, used to fill arguments that a caller left out.

Values come from three places; a later one overrides an earlier one:

1. a TOML file: the path in the environment variable ``MORVIK_CONFIG_FILE``,
   else ``~/.morvik/config.toml`` when it exists. Top-level keys are general
   settings, tables are sections (``[dataset]``);
2. environment variables: ``MORVIK_<NAME>`` for a general setting and
   ``MORVIK_<SECTION>__<NAME>`` for a setting of a section (names in upper
   case). A value is read as a TOML value when it is one (``0.2``, ``true``,
   ``["a", "b"]``, ``"text"``) and as plain text otherwise;
3. values set in the program with :func:`set_config_value`.

The decorators look a left-out argument up by its parameter name; an
argument that no source names keeps the function's default.
"""

from __future__ import annotations

import functools
import inspect
import os
import tomllib
from pathlib import Path
from typing import Any, Callable, Optional, TypeVar

F = TypeVar("F", bound=Callable[..., Any])

ENV_PREFIX = "MORVIK_"
CONFIG_FILE_ENV = "MORVIK_CONFIG_FILE"
_MISSING = object()

_program_values: dict[Optional[str], dict[str, Any]] = {}


def set_config_value(name: str, value: Any, section: Optional[str] = None) -> None:
    """Set a configuration value in the program (overrides file and environment)."""
    _program_values.setdefault(section, {})[name] = value


def reset_config() -> None:
    """Forget every value set with :func:`set_config_value`."""
    _program_values.clear()


def _config_file() -> Optional[Path]:
    given = os.environ.get(CONFIG_FILE_ENV)
    if given:
        return Path(given)
    default = Path.home() / ".morvik" / "config.toml"
    return default if default.is_file() else None


def _file_values(section: Optional[str]) -> dict[str, Any]:
    path = _config_file()
    if path is None:
        return {}
    with path.open("rb") as fh:
        data = tomllib.load(fh)
    if section is None:
        return {k: v for k, v in data.items() if not isinstance(v, dict)}
    found = data.get(section, {})
    return found if isinstance(found, dict) else {}


def _parse_env(text: str) -> Any:
    try:
        return tomllib.loads(f"v = {text}")["v"]
    except tomllib.TOMLDecodeError:
        return text


def get_config_value(name: str, section: Optional[str] = None, default: Any = None) -> Any:
    """The configured value of ``name`` (in ``section``), or ``default``."""
    found = lookup(name, section)
    return default if found is _MISSING else found


def lookup(name: str, section: Optional[str] = None) -> Any:
    program = _program_values.get(section, {})
    if name in program:
        return program[name]
    env_name = ENV_PREFIX + (f"{section.upper()}__" if section else "") + name.upper()
    if env_name in os.environ:
        return _parse_env(os.environ[env_name])
    return _file_values(section).get(name, _MISSING)


def _fill_missing(func: F, section: Optional[str]) -> F:
    signature = inspect.signature(func)
    fillable = [
        p.name for p in signature.parameters.values() if p.kind in (p.POSITIONAL_OR_KEYWORD, p.KEYWORD_ONLY)
    ]

    @functools.wraps(func)
    def wrapper(*args: Any, **kwargs: Any) -> Any:
        given = signature.bind_partial(*args, **kwargs).arguments
        for name in fillable:
            if name not in given:
                value = lookup(name, section)
                if value is not _MISSING:
                    kwargs[name] = value
        return func(*args, **kwargs)

    return wrapper  # type: ignore[return-value]


def use_config_for_missing_args(func: F) -> F:
    """Fill the arguments a caller left out from the general settings."""
    return _fill_missing(func, None)


def use_config_section_for_missing_args(section_name: str) -> Callable[[F], F]:
    """Fill the arguments a caller left out from the section ``section_name``."""

    def decorator(func: F) -> F:
        return _fill_missing(func, section_name)

    return decorator
