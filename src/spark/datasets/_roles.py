"""The feature names and their roles as a dataset takes them: name lists, and the refusals of
role lists that name no feature or give a feature two kinds of value."""

from typing import Iterable, List, Optional, Sequence, Union, cast

from spark._checks import as_names


def distinct_names(names: Iterable[str]) -> List[str]:
    """The names in the order given, each once (its first appearance)."""
    return list(dict.fromkeys(names))


def set_text(names: Iterable[str]) -> str:
    """The names written as Python writes a set of texts: each once, in the order of its first
    appearance, so that the text is the same from one interpreter to the next."""
    return "{" + ", ".join(repr(name) for name in distinct_names(names)) + "}"


def name_list(names: Union[str, Iterable[str]]) -> List[str]:
    """Names given (one text is one name) as a new list."""
    return cast(List[str], as_names(names))


def or_empty(names: Optional[Sequence[str]]) -> Sequence[str]:
    """A role list not given is empty."""
    return [] if names is None else names


def require_known_roles(
    feature_names: Sequence[str],
    categorical_features: Sequence[str],
    continuous_features: Sequence[str],
    date_features: Sequence[str],
    id_features: Sequence[str],
) -> None:
    """Refuses a name in a role list that is no feature, the first in the order given.

    Name lists keep the order they were given in (repeats dropped where a list is a set of
    names): a set's order changes from one interpreter to the next.
    """
    known = set(feature_names)
    role_lists = (
        (categorical_features, 'Categorical feature "{}" not present in features.'),
        (continuous_features, 'Continuous feature" {}" not present in features.'),
        (date_features, 'Date feature" {}" not present in features.'),
        (id_features, 'ID feature" {}" not present in features.'),
    )
    for names, message in role_lists:
        for feature in distinct_names(names):
            if feature not in known:
                raise ValueError(message.format(feature))


def require_one_kind_of_value(
    categorical_features: Sequence[str], continuous_features: Sequence[str]
) -> None:
    """Refuses features named both categorical and continuous."""
    continuous_set = set(continuous_features)
    both = [name for name in distinct_names(categorical_features) if name in continuous_set]
    if both:
        raise ValueError(f"Features {both} are bothcategorical and continuous.")


def without_id_and_date(
    names: Iterable[str], id_features: Iterable[str], date_features: Iterable[str]
) -> List[str]:
    """The names, each once in the order given, but the id and date features: an id or a date
    feature leaves the categorical and the continuous role."""
    id_or_date = set(id_features) | set(date_features)
    return [name for name in distinct_names(names) if name not in id_or_date]
