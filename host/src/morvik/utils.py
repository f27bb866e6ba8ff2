"""Name-list helpers of the host."""

from __future__ import annotations

from typing import Iterable, MutableSequence


def ensure_mutual_exclusion(names: Iterable[str], other_lists: Iterable[MutableSequence[str]]) -> None:
    """Keep ``names`` out of every list in ``other_lists``.

    The role just given wins: each name of ``names`` that also stands in one
    of the other lists is removed from that list, in place. Disjoint lists
    are left as they are.
    """
    given = set(names)
    for other in other_lists:
        other[:] = [n for n in other if n not in given]
