"""Every public name a user meets has help of its own, and a caller's script type-checks."""

import importlib
import inspect
import os
import pkgutil
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import spark

PACKAGES = ["spark", "spark.datasets", "spark.datasets.builders"]
TYPING_DIR = Path(__file__).parent / "typing"


def public_modules(package_name):
    """The package and its public submodules (not those of its subpackages)."""
    package = importlib.import_module(package_name)
    names = [package_name]
    for info in pkgutil.iter_modules(package.__path__):
        if not info.name.startswith("_") and not info.ispkg:
            names.append(f"{package_name}.{info.name}")
    return names


def defined_in(module, value):
    return getattr(value, "__module__", None) == module.__name__


def undocumented(module_name):
    """The public module, classes, functions, methods and properties of a module without a docstring."""
    module = importlib.import_module(module_name)
    missing = [] if inspect.getdoc(module) else [module_name]
    for name, value in vars(module).items():
        if name.startswith("_") or not defined_in(module, inspect.unwrap(value)):
            continue
        if inspect.isfunction(inspect.unwrap(value)):
            if not value.__doc__:
                missing.append(f"{module_name}.{name}")
        elif inspect.isclass(value):
            if not value.__doc__:
                missing.append(f"{module_name}.{name}")
            for member, attribute in vars(value).items():
                if member.startswith("_"):
                    continue
                function = (
                    attribute.__func__ if isinstance(attribute, (classmethod, staticmethod)) else attribute
                )
                if isinstance(function, property) or inspect.isfunction(inspect.unwrap(function)):
                    if not function.__doc__:
                        missing.append(f"{module_name}.{name}.{member}")
    return missing


@pytest.mark.parametrize("module_name", [m for p in PACKAGES for m in public_modules(p)])
def test_every_public_name_has_a_docstring(module_name):
    assert undocumented(module_name) == []


def test_the_walk_finds_what_lacks_a_docstring(monkeypatch):
    def bare(x):
        return x

    class Bare:
        def method(self):
            pass

        @property
        def value(self):
            return 1

    for name, value in {"bare": bare, "Bare": Bare}.items():
        value.__module__ = "spark.model"
        monkeypatch.setattr(spark.model, name, value, raising=False)

    assert undocumented("spark.model") == [
        "spark.model.bare",
        "spark.model.Bare",
        "spark.model.Bare.method",
        "spark.model.Bare.value",
    ]


def test_callers_scripts_type_check():
    mypy = shutil.which("mypy", path=str(Path(sys.executable).parent))
    if mypy is None:
        pytest.skip("mypy is not installed in this environment")
    scripts = sorted(str(p) for p in TYPING_DIR.glob("*.py"))
    assert scripts
    # Checked against the package that the tests import: the sources, or an installed wheel.
    env = dict(os.environ)
    env.pop("MYPYPATH", None)
    package_root = Path(spark.__file__).parents[1]
    if package_root.name != "site-packages":
        env["MYPYPATH"] = str(package_root)
    config = Path(__file__).parents[1] / "pyproject.toml"
    result = subprocess.run(
        [mypy, "--no-incremental", "--config-file", str(config), *scripts],
        capture_output=True,
        text=True,
        env=env,
    )
    assert result.returncode == 0, result.stdout + result.stderr
