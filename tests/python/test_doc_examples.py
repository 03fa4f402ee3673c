"""The code in the README and the reference pages runs as written, and prints what the
text says it prints.

Every ```python block of README.md and docs/*.md runs, the blocks of one page in order in
one namespace (a later block may use what an earlier one made), from the repository
root (its data/ folder), as a reader would paste them. (The programs in examples/ are run whole by
scripts/run_examples.sh, which the test command calls under both interpreters.)

Conventions the pages follow:

- A block that is an excerpt, leaning on names the prose supplies, is marked by the line
  `<!-- fragment -->` right before its opening fence; it is not run. Use this sparingly:
  a block that can be made to run should.
- A trailing comment on a line that calls print states the output of that call:
  `print(problem.eval())  # 21282.0`. The printed line must start with the comment's
  text (`# 21331, 0.23 %` for `21331, 0.23 % above the optimum`), or the comment must be
  the printed line followed by an explanation after a space, ':' or ','
  (`# 19.0 = 2*5 + 3*2 + 1*3`, `# 28000 tried moves`). A remark that is not the output
  goes on its own line, not after a print. A print line that runs more than once (in a
  loop) is checked on its first call.
"""

import builtins
import contextlib
import io
import re
from pathlib import Path

import pytest

from conftest import IS_PYPY

REPO = Path(__file__).resolve().parents[2]
PAGES = ["README.md"] + sorted(str(p.relative_to(REPO)) for p in (REPO / "docs").glob("*.md"))
BLOCK = re.compile(r"(<!-- fragment -->\n)?```python\n(.*?)```", re.S)
PRINT_LINE = re.compile(r"^\s*print\(.*\)\s*#\s?(?P<stated>.*?)\s*$")

try:
    import numpy  # noqa: F401 - the README shows numpy input
except ImportError:  # pragma: no cover - setup.sh installs numpy in both environments
    numpy = None


def has_matplotlib():
    try:
        import matplotlib
    except ImportError:  # not installed under PyPy
        return False
    matplotlib.use("Agg")  # no window: the plot is drawn off screen
    return True


def blocks_of(page):
    """(number, code) of every block to run; fragments are left out."""
    found = BLOCK.findall((REPO / page).read_text(encoding="utf-8"))
    return [(k + 1, code) for k, (fragment, code) in enumerate(found) if not fragment]


def stated_outputs(code):
    """{line number: stated output} of the block's print lines with a trailing comment."""
    out = {}
    for number, line in enumerate(code.splitlines(), 1):
        match = PRINT_LINE.match(line)
        # A '#' inside the call's own text (a string) is not a comment: the comment is
        # what follows the last '#'.
        if match and line.rstrip().endswith(match.group("stated")):
            out[number] = line[line.rindex("#") + 1 :].strip()
    return out


def matches(printed, stated):
    if printed.startswith(stated):
        return True
    rest = stated[len(printed) :] if stated.startswith(printed) else None
    return rest is not None and rest[:1] in (" ", ":", ",")


def run_block(code, filename, namespace):
    """Runs the block; returns {line number: first line printed by that line's call}."""
    printed = {}
    real_print = builtins.print

    def recording_print(*args, **kwargs):
        frame = __import__("sys")._getframe(1)
        text = io.StringIO()
        real_print(*args, **dict(kwargs, file=text))
        if frame.f_code.co_filename == filename:
            printed.setdefault(frame.f_lineno, text.getvalue().split("\n", 1)[0])

    namespace["print"] = recording_print
    with contextlib.redirect_stdout(io.StringIO()):
        exec(compile(code, filename, "exec"), namespace)
    return printed


def test_conventions_are_understood():
    code = 'print(1)  # 1\nx = 2  # not a print\nprint("a # b")\nprint(3)  # 3 tries\n'
    assert stated_outputs(code) == {1: "1", 4: "3 tries"}
    assert matches("21331, 0.23 % above", "21331, 0.23 %")
    assert matches("19.0", "19.0 = 2*5") and matches("28000", "28000 tried moves")
    assert not matches("19.0", "19.05") and not matches("2", "the length")


@pytest.mark.parametrize("page", PAGES)
def test_page_examples_run_and_print_what_they_state(page, monkeypatch, tmp_path):
    blocks = blocks_of(page)
    if not blocks:
        pytest.skip(f"{page} has no python block to run")
    # Paths on the pages are relative to the repository root; what a block writes lands
    # in a temporary folder that sees the repository's data/ through a link.
    (tmp_path / "data").symlink_to(REPO / "data")
    monkeypatch.chdir(tmp_path)
    namespace = {"__name__": "__doc_example__"}
    for k, code in blocks:
        if numpy is None and "import numpy" in code:
            pytest.skip("numpy does not install under this interpreter" if IS_PYPY else "no numpy")
        if "import matplotlib" in code and not has_matplotlib():
            continue  # a plot only; nothing later on the page needs it
        filename = f"{page}, python block {k}"
        printed = run_block(code, filename, namespace)
        for line, stated in stated_outputs(code).items():
            where = f"{filename}, line {line}"
            assert line in printed, f"{where}: states '{stated}' but printed nothing"
            assert matches(printed[line], stated), f"{where}: printed '{printed[line]}'"
