"""Model base class of the host."""


class BaseModel:
    """Base of every model the host knows."""
