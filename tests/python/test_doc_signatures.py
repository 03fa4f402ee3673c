"""The signature lines of docs/*.md are the ones the module's records give.

A signature line is a call form in a page's ```text synopsis, in a heading, or
alone in the first cell of a table row: `name(parameters)`, as the text
signature writes it. Every public method of a class appears in its page's
synopsis, and every module function in its page.
"""

import re
from pathlib import Path

import pytest

import surface_records as records

DOCS = Path(__file__).resolve().parents[2] / "docs"
FUNCTION_PAGES = {"benchmark.md", "solution_files.md"}
CALL = re.compile(r"(?:(\w+)\.)?(\w+)\(([^()`]*)\)")


def signature_lines(text):
    """[(line number, prefix or None, name, parameters, in synopsis)] of a page."""
    found = []
    in_text_block = in_other_block = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("```"):
            if in_text_block or in_other_block:
                in_text_block = in_other_block = False
            elif line.strip() == "```text":
                in_text_block = True
            else:
                in_other_block = True
            continue
        if in_other_block:
            continue
        if in_text_block:
            m = CALL.fullmatch(line.strip())
            if m:
                found.append((number, m.group(1), m.group(2), m.group(3), True))
        elif line.startswith("#"):
            for span in re.findall(r"`([^`]*)`", line):
                m = CALL.fullmatch(span)
                if m:
                    found.append((number, m.group(1), m.group(2), m.group(3), False))
        elif line.startswith("| `"):
            first_cell = line.split("|")[1].strip()
            m = re.fullmatch(r"`([^`]*)`", first_cell)
            if m and CALL.fullmatch(m.group(1)):
                c = CALL.fullmatch(m.group(1))
                found.append((number, c.group(1), c.group(2), c.group(3), False))
    return found


def _pages():
    for cls_name, (_, methods) in records.CLASSES.items():
        yield pytest.param(DOCS / f"{cls_name}.md", records.public(methods), id=cls_name)
    functions = records.public(records.FUNCTIONS)
    yield pytest.param(DOCS / "benchmark.md", [f for f in functions if f.name == "benchmark"])
    yield pytest.param(DOCS / "solution_files.md", [f for f in functions if f.name != "benchmark"])


PAGES = list(_pages())


@pytest.mark.parametrize("page, methods", PAGES)
def test_signature_lines_match_the_records(page, methods):
    by_name = {m.name: m for m in methods}
    lines = signature_lines(page.read_text(encoding="utf-8"))
    wrong = []
    for number, _, name, params, _ in lines:
        if name in by_name and params != by_name[name].parameter_text():
            wrong.append(
                f"{page.name}:{number}: {name}({params}) where the module has "
                f"{name}({by_name[name].parameter_text()})"
            )
    assert not wrong, "\n".join(wrong)


@pytest.mark.parametrize("page, methods", PAGES)
def test_every_method_has_its_signature_line(page, methods):
    lines = signature_lines(page.read_text(encoding="utf-8"))
    synopsis = {name for _, _, name, _, in_synopsis in lines if in_synopsis}
    shown = synopsis if page.name not in FUNCTION_PAGES else {name for _, _, name, _, _ in lines}
    missing = [m.name for m in methods if m.name not in shown]
    assert not missing, f"{page.name} shows no signature line of {missing}"


@pytest.mark.parametrize("page, methods", PAGES)
def test_synopsis_names_only_methods_of_its_class(page, methods):
    if page.name in FUNCTION_PAGES:
        pytest.skip("a function's page shows the calls it makes in pseudocode")
    names = {m.name for m in methods}
    lines = signature_lines(page.read_text(encoding="utf-8"))
    strangers = [
        f"{n}:{name}" for n, _, name, _, synopsis in lines if synopsis and name not in names
    ]
    assert not strangers, f"{page.name} lists what its class does not have: {strangers}"


def test_the_reader_finds_each_kind_of_signature_line():
    text = "\n".join(
        [
            "```text",
            "Thing.make(a, b=None)",
            "```",
            "### `make(a, b=None)` → `Thing`",
            "| `other(x)` | what |",
            "```python",
            "Thing.make(1)",
            "```",
            "prose `make(1)` is not one",
        ]
    )
    found = [(name, params, synopsis) for _, _, name, params, synopsis in signature_lines(text)]
    assert found == [
        ("make", "a, b=None", True),
        ("make", "a, b=None", False),
        ("other", "x", False),
    ]
