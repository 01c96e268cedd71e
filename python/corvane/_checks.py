"""The checks of the values that the public functions take: a value of the
wrong type raises TypeError, a value out of its range ValueError, each naming
the parameter. The values that the window's parameter check reads (k,
threshold, ...) are only type-checked here; their values go to that check."""

import inspect
import numbers
import operator

from . import _corvane


def shown(value):
    return "%r (%s)" % (value, type(value).__name__)


def whole(value, parameter, none=False):
    """Returns value as an int; None passes when none is true."""
    if value is None and none:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        wanted = "an int or None" if none else "an int"
        raise TypeError("%s: %s, not %s" % (parameter, wanted, shown(value)))
    return operator.index(value)


def real(value, parameter, none=False):
    """Returns value as given, when it is a real number; None passes when none is true."""
    if value is None and none:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        wanted = "a number or None" if none else "a number"
        raise TypeError("%s: %s, not %s" % (parameter, wanted, shown(value)))
    return value


def text(value, parameter):
    if not isinstance(value, str):
        raise TypeError("%s: a str, not %s" % (parameter, shown(value)))
    return value


def flag(value, parameter, none=False):
    if value is None and none:
        return None
    if not isinstance(value, bool):
        wanted = "True, False or None" if none else "True or False"
        raise TypeError("%s: %s, not %s" % (parameter, wanted, shown(value)))
    return value


def seed_number(value):
    """Returns a random seed in 0..2**64 - 1."""
    n = whole(value, "rng_seed")
    if not 0 <= n < 2 ** 64:
        raise ValueError("rng_seed: %d is not in 0..18446744073709551615" % n)
    return n


def byte_count(value):
    """Returns the bytes of memory_limit: None, an int or a text such as "1G"
    as corvane-cli --memory-limit reads it."""
    if value is None:
        return None
    if isinstance(value, str):
        return _corvane.byte_count(value, "memory_limit")
    n = whole(value, "memory_limit", none=True)
    return _corvane.byte_count(str(n), "memory_limit")


def path(value, parameter):
    """Returns the file name value (str, bytes or os.PathLike) as open takes it."""
    import os
    try:
        name = os.fspath(value)
    except TypeError:
        raise TypeError("%s: a file name (str, bytes or os.PathLike), not %s"
                        % (parameter, shown(value))) from None
    if ("\0" if isinstance(name, str) else b"\0") in name:
        raise ValueError("%s: embedded null byte" % parameter)
    return name


def refuse_renamed(function, extra):
    """Raises the TypeError of the keyword arguments extra that function does not take."""
    for name in extra:
        if name == "undirected":
            raise TypeError("%s() takes directed= (directed=False for an undirected network), "
                            "not undirected=" % function)
        raise TypeError("%s() got an unexpected keyword argument %r" % (function, name))


def without_extra(function):
    """Gives function the signature of its named parameters, without the
    **extra through which refuse_renamed sees names it does not take."""
    signature = inspect.signature(function)
    function.__signature__ = signature.replace(parameters=[
        p for p in signature.parameters.values() if p.kind is not p.VAR_KEYWORD])
    return function
