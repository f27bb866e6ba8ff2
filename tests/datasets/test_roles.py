"""The name lists and roles that the datasets and the builders share."""

import pytest

from spark.datasets._roles import distinct_names, set_text, without_id_and_date


@pytest.mark.parametrize(
    "names, expected",
    [
        ([], "{}"),
        (["b", "a", "b"], "{'b', 'a'}"),
        (("it's", 'say "x"'), """{"it's", 'say "x"'}"""),
    ],
    ids=["none", "repeats-once-in-first-order", "quotes-as-python-writes-them"],
)
def test_set_text_writes_each_name_once_in_first_order(names, expected):
    assert set_text(names) == expected
    assert set_text(iter(names)) == expected


def test_distinct_names_keep_the_first_appearance():
    assert distinct_names(iter(["c", "a", "c", "b", "a"])) == ["c", "a", "b"]


@pytest.mark.parametrize(
    "names, ids, dates, expected",
    [
        (["z", "id", "a", "z", "day"], ["id"], ["day"], ["z", "a"]),
        (["z", "a"], [], [], ["z", "a"]),
        (["id", "day"], ["id", "day"], ["day"], []),
    ],
    ids=["both-leave-order-kept", "no-ids-or-dates", "all-leave"],
)
def test_id_and_date_features_leave_the_other_roles(names, ids, dates, expected):
    assert without_id_and_date(names, ids, dates) == expected
