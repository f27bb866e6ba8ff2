"""The names of the columns that the distribution comparisons give their working frames.

Only the compared column of a frame is ever read, and it is renamed to _VALUE at
once, so these cannot meet a caller's name.
"""

_VALUE = "__value"
_SAMPLE = "__sample"
_BUCKET = "__bucket"
_TARGET = "__target"
_DRAW = "__draw"
_WEIGHT = "__weight"
_FRACTION = "__fraction"
_FIRST = "__first"
_SECOND = "__second"
