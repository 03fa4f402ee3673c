"""The module's surface as its own records say it (vornik._api()), for tests that
check signatures, the stub and the docs against one source instead of lists
written out by hand."""

from typing import NamedTuple, Optional, Tuple

import vornik


class Param(NamedTuple):
    name: str
    annotation: Optional[str]
    default: Optional[str]  # the default as shown, None for a required parameter
    keyword_only: bool


class Method(NamedTuple):
    owner: Optional[str]  # the class, None for a module function
    name: str
    static: bool
    params: Tuple[Param, ...]
    returns: Optional[str]
    doc: str

    @property
    def qualname(self):
        return f"{self.owner}.{self.name}" if self.owner else self.name

    def parameter_text(self):
        """The parameters as a text signature lists them, without the receiver."""
        items, star = [], False
        for p in self.params:
            if p.keyword_only and not star:
                items.append("*")
                star = True
            items.append(p.name if p.default is None else f"{p.name}={p.default}")
        return ", ".join(items)


def _method(owner, record):
    name, static, params, returns, doc = record
    return Method(owner, name, static, tuple(Param(*p) for p in params), returns, doc)


_CLASSES, _FUNCTIONS, _RESULTS = vornik._api()

# {class name: (doc, [Method, ...])}, in the module's order.
CLASSES = {name: (doc, [_method(name, m) for m in methods]) for name, doc, methods in _CLASSES}
FUNCTIONS = [_method(None, f) for f in _FUNCTIONS]
RESULTS = {name: (base, doc, fields) for name, base, doc, fields in _RESULTS}


def public(methods):
    return [m for m in methods if not m.name.startswith("_")]


def every_public_method():
    """Every public method of every class, then every public module function."""
    for _, methods in CLASSES.values():
        yield from public(methods)
    yield from public(FUNCTIONS)
