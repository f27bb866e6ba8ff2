"""Every public name of the datasets and builders tells what it does: ``help()`` shows a docstring."""

import importlib
import inspect

import pytest

MODULES = [
    "spark.datasets",
    "spark.datasets.builders",
    "spark.datasets.base_spark_dataset",
    "spark.datasets.simple_spark_dataset",
    "spark.datasets.bias_spark_dataset",
    "spark.datasets.builders.simple_dataset_builder",
    "spark.datasets.builders.bias_dataset_builder",
]


def public_members(cls):
    """(name, function) of each public method, property and class-level operation the class defines."""
    for name, member in vars(cls).items():
        if name.startswith("_") and name != "__init__":
            continue
        if isinstance(member, (classmethod, staticmethod)):
            member = member.__func__
        elif isinstance(member, property):
            member = member.fget
        if callable(member):
            yield name, member


def undocumented(module_name):
    module = importlib.import_module(module_name)
    missing = [] if (module.__doc__ or "").strip() else [module_name]
    for name, obj in vars(module).items():
        if name.startswith("_") or not inspect.isclass(obj) or obj.__module__ != module_name:
            continue
        if not (obj.__doc__ or "").strip():
            missing.append(f"{module_name}.{name}")
        for member_name, member in public_members(obj):
            if not (inspect.getdoc(member) or "").strip() or member.__doc__ is None:
                missing.append(f"{module_name}.{name}.{member_name}")
    return missing


@pytest.mark.parametrize("module_name", MODULES)
def test_every_public_name_has_a_docstring(module_name):
    assert undocumented(module_name) == []
