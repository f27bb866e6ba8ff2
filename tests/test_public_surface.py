"""Every public name a user meets has help of its own, and a caller's script type-checks."""

import functools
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


def documented(value):
    """Whether ``value`` has a docstring of its own that says something (not blank, not inherited)."""
    return bool((getattr(value, "__doc__", None) or "").strip())


def class_members(cls):
    """(name, object) of each public method, property and class-level operation a class defines
    itself, and of its ``__init__``: classmethods and staticmethods as their functions, memoised
    members as their cache wrappers (which carry the docstring), nested classes as they are."""
    for name, member in vars(cls).items():
        if name.startswith("_") and name != "__init__":
            continue
        if isinstance(member, (classmethod, staticmethod)):
            member = member.__func__
        if isinstance(member, property) or callable(member):
            yield name, member


def undocumented(module_name):
    """The public module, classes, functions, methods and properties of a module without a docstring."""
    module = importlib.import_module(module_name)
    missing = [] if inspect.getdoc(module) else [module_name]
    for name, value in vars(module).items():
        if name.startswith("_") or not defined_in(module, inspect.unwrap(value)):
            continue
        if inspect.isfunction(inspect.unwrap(value)):
            if not documented(value):
                missing.append(f"{module_name}.{name}")
        elif inspect.isclass(value):
            if not documented(value):
                missing.append(f"{module_name}.{name}")
            for member, function in class_members(value):
                # A property's docstring is its getter's unless one is given: both must say something.
                getter = [function.fget] if isinstance(function, property) and function.fget else []
                if not all(documented(f) for f in [function, *getter]):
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


def _bare(*args):
    return args


def _told(*args):
    """Says what it does."""
    return args


# (member defined on a documented class, whether the walk must report it)
MEMBERS = [
    pytest.param(_bare, True, id="method"),
    pytest.param(_told, False, id="documented-method"),
    pytest.param(classmethod(_bare), True, id="classmethod"),
    pytest.param(staticmethod(_bare), True, id="staticmethod"),
    pytest.param(classmethod(_told), False, id="documented-classmethod"),
    pytest.param(functools.lru_cache(maxsize=128)(_bare), True, id="memoised"),
    pytest.param(functools.lru_cache(maxsize=128)(_told), False, id="documented-memoised"),
    pytest.param(property(_bare), True, id="property"),
    pytest.param(property(_bare, doc="Says what it is."), True, id="property-with-a-bare-getter"),
    pytest.param(property(_told), False, id="documented-property"),
    pytest.param(type("Nested", (), {}), True, id="nested-class"),
    pytest.param(type("Nested", (), {"__doc__": "Says what it is."}), False, id="documented-nested-class"),
    pytest.param(3, False, id="plain-value"),
]


@pytest.mark.parametrize("member, reported", MEMBERS)
@pytest.mark.parametrize("member_name", ["operation", "__init__", "_private"])
def test_the_walk_inspects_every_kind_of_member(monkeypatch, member, reported, member_name):
    told = type("Told", (), {"__doc__": "Says what it is.", member_name: member, "__module__": "spark.model"})
    monkeypatch.setattr(spark.model, "Told", told, raising=False)
    expected = reported and member_name != "_private"
    assert undocumented("spark.model") == ([f"spark.model.Told.{member_name}"] if expected else [])


@pytest.mark.parametrize("doc", [None, "", "  \n  "], ids=["none", "empty", "blank"])
def test_the_walk_takes_a_blank_docstring_for_none(monkeypatch, doc):
    def bare():
        pass

    bare.__doc__ = doc
    bare.__module__ = "spark.model"
    told = type("Blank", (), {"__doc__": doc, "__module__": "spark.model"})
    monkeypatch.setattr(spark.model, "bare", bare, raising=False)
    monkeypatch.setattr(spark.model, "Blank", told, raising=False)
    assert undocumented("spark.model") == ["spark.model.bare", "spark.model.Blank"]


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
