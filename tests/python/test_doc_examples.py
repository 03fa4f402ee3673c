"""The code in the README and the reference pages runs as written.

Each page's python blocks run in order in one namespace (a later block may use
what an earlier one made), from the repository root, as a reader would paste them.
Pages whose blocks are excerpts that lean on the surrounding prose (a `search`
built elsewhere, a progress bar around some run) are left out."""

import contextlib
import io
import re
from pathlib import Path

import pytest

from conftest import IS_PYPY

REPO = Path(__file__).resolve().parents[2]
PAGES = [
    "README.md",
    "docs/README.md",
    "docs/Problem.md",
    "docs/MoveType.md",
    "docs/Termination.md",
    "docs/Cooling.md",
    "docs/IterationsPerTemp.md",
    "docs/benchmark.md",
    "docs/threads.md",
]
BLOCK = re.compile(r"```python\n(.*?)```", re.S)

try:
    import numpy  # noqa: F401 - the README shows numpy input
except ImportError:  # pragma: no cover - setup.sh installs numpy in both environments
    numpy = None


@pytest.mark.parametrize("page", PAGES)
def test_page_examples_run(page, monkeypatch):
    blocks = BLOCK.findall((REPO / page).read_text(encoding="utf-8"))
    assert blocks, f"{page} has no python block"
    monkeypatch.chdir(REPO)
    namespace = {"__name__": "__doc_example__"}
    for k, code in enumerate(blocks):
        if numpy is None and "import numpy" in code:
            pytest.skip("numpy does not install under this interpreter" if IS_PYPY else "no numpy")
        with contextlib.redirect_stdout(io.StringIO()):
            exec(compile(code, f"{page}, python block {k + 1}", "exec"), namespace)
