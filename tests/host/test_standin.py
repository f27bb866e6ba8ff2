"""The host stand-in must behave for real: configuration, events, dispatch."""

import pytest

from morvik import config
from morvik.calculation_handlers import calculate, proxy_calculation_for_type, registrations
from morvik.db.events import Events, handle_event, subscribe, unsubscribe
from morvik.utils import ensure_mutual_exclusion


@pytest.fixture(autouse=True)
def clean_config(monkeypatch, tmp_path):
    monkeypatch.setenv("HOME", str(tmp_path))
    monkeypatch.delenv(config.CONFIG_FILE_ENV, raising=False)
    yield
    config.reset_config()


def _split(data, ratio=0.5, seed=None, *, label="x"):
    return data, ratio, seed, label


def test_config_fills_only_left_out_arguments(monkeypatch, tmp_path):
    wrapped = config.use_config_for_missing_args(_split)
    assert wrapped("d") == ("d", 0.5, None, "x")
    monkeypatch.setenv("MORVIK_RATIO", "0.2")
    monkeypatch.setenv("MORVIK_LABEL", "from env")
    assert wrapped("d") == ("d", 0.2, None, "from env")
    assert wrapped("d", 0.9, label="given") == ("d", 0.9, None, "given")
    config.set_config_value("seed", 7)
    assert wrapped("d", ratio=0.1) == ("d", 0.1, 7, "from env")


def test_config_section_from_file(monkeypatch, tmp_path):
    path = tmp_path / "conf.toml"
    path.write_text('ratio = 0.3\n[dataset]\nseed = 11\nlabel = "file"\n')
    monkeypatch.setenv(config.CONFIG_FILE_ENV, str(path))
    in_section = config.use_config_section_for_missing_args(section_name="dataset")(_split)
    assert in_section("d") == ("d", 0.5, 11, "file")
    monkeypatch.setenv("MORVIK_DATASET__SEED", "12")
    assert in_section("d") == ("d", 0.5, 12, "file")
    assert config.use_config_for_missing_args(_split)("d") == ("d", 0.3, None, "x")


def test_config_keeps_class_first_for_class_methods():
    class Builder:
        @classmethod
        @config.use_config_for_missing_args
        def make(cls, value=1):
            return cls, value

    config.set_config_value("value", 5)
    assert Builder.make() == (Builder, 5)


def test_events_reach_subscribers():
    seen = []

    def callback(event, payload):
        seen.append((event, payload))

    subscribe(Events.DATASET_CREATED, callback)
    try:
        handle_event(Events.DATASET_CREATED, "ds")
    finally:
        unsubscribe(Events.DATASET_CREATED, callback)
    handle_event(Events.DATASET_CREATED, "after")
    assert seen == [(Events.DATASET_CREATED, "ds")]


def test_registration_dispatches_by_isinstance():
    class Base:
        pass

    class Derived(Base):
        pass

    @proxy_calculation_for_type("standin_test_calc", Base)
    def calc(data, factor=2):
        return factor

    assert calc(Derived(), factor=3) == 3
    assert calculate("standin_test_calc", Derived()) == 2
    assert registrations()[-1] == ("standin_test_calc", Base)
    with pytest.raises(NotImplementedError):
        calculate("standin_test_calc", object())


def test_mutual_exclusion_removes_shared_names_from_other_lists():
    ids, dates = ["a", "b"], ["c"]
    ensure_mutual_exclusion(["b", "c"], [ids, dates])
    assert (ids, dates) == (["a"], [])
