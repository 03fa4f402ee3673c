"""The type stub (src/python/vornik.pyi) describes the module as it really is.

The stub is generated from the module's own records (scripts/generate_stub.py);
the committed one must be the generated one. Its signatures are also compared
with the text signatures the module itself carries.
"""

import ast
import difflib
import importlib.util
import inspect
import os
import subprocess
import sys
from pathlib import Path

import pytest

import vornik
from conftest import IS_PYPY

REPO = Path(__file__).resolve().parents[2]
STUB_PATH = REPO / "src" / "python" / "vornik.pyi"
STUB = ast.parse(STUB_PATH.read_text(encoding="utf-8"), filename=str(STUB_PATH))
GENERATOR = REPO / "scripts" / "generate_stub.py"
MISSING = object()  # a parameter without a default


def is_public(name):
    return not name.startswith("_")


def stub_classes():
    return {node.name: node for node in STUB.body if isinstance(node, ast.ClassDef)}


def stub_functions(body):
    return {node.name: node for node in body if isinstance(node, ast.FunctionDef)}


def stub_module_names():
    """Names the stub defines at top level (imports in a stub are not re-exported)."""
    names = set()
    for node in STUB.body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            names.add(node.name)
        elif isinstance(node, ast.Assign):
            names.update(t.id for t in node.targets if isinstance(t, ast.Name))
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
    return names


def is_static(node):
    return any(isinstance(d, ast.Name) and d.id == "staticmethod" for d in node.decorator_list)


def stub_parameters(node):
    """[(name, default or MISSING, kind)] of a stub function."""
    a = node.args
    assert a.vararg is None and a.kwarg is None, node.name
    positional = [(p, inspect.Parameter.POSITIONAL_ONLY) for p in a.posonlyargs]
    positional += [(p, inspect.Parameter.POSITIONAL_OR_KEYWORD) for p in a.args]
    defaults = [MISSING] * (len(positional) - len(a.defaults)) + [
        ast.literal_eval(d) for d in a.defaults
    ]
    keyword_only = [
        (p.arg, MISSING if d is None else ast.literal_eval(d), inspect.Parameter.KEYWORD_ONLY)
        for p, d in zip(a.kwonlyargs, a.kw_defaults)
    ]
    return [(p.arg, d, kind) for (p, kind), d in zip(positional, defaults)] + keyword_only


def module_parameters(func):
    params = inspect.signature(func).parameters.values()
    return [(p.name, MISSING if p.default is p.empty else p.default, p.kind) for p in params]


def every_stub_method():
    for cls_name, cls_node in stub_classes().items():
        if cls_name not in vornik.__all__:  # a result type: its fields are checked below
            continue
        for name, node in stub_functions(cls_node.body).items():
            yield pytest.param(cls_name, name, node, id=f"{cls_name}.{name}")


STUB_METHODS = list(every_stub_method())


def load_generator():
    spec = importlib.util.spec_from_file_location("generate_stub", GENERATOR)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_committed_stub_is_the_generated_one():
    generated = load_generator().render(vornik)
    committed = STUB_PATH.read_text(encoding="utf-8")
    if generated != committed:
        diff = "".join(
            difflib.unified_diff(
                committed.splitlines(True), generated.splitlines(True), "committed", "generated"
            )
        )
        pytest.fail(
            "src/python/vornik.pyi differs from the module's records; regenerate it with "
            "`python scripts/generate_stub.py` (module built and installed):\n" + diff[:4000]
        )


def test_generator_check_mode_agrees():
    result = subprocess.run(
        [sys.executable, str(GENERATOR), "--check"], capture_output=True, text=True
    )
    assert result.returncode == 0, result.stdout + result.stderr


def test_generator_refuses_a_record_without_a_type(monkeypatch):
    generator = load_generator()
    classes, functions, results = vornik._api()
    name, static, params, returns, doc = functions[0]
    broken = (
        name,
        static,
        ((params[0][0], None) + tuple(params[0][2:]),) + params[1:],
        returns,
        doc,
    )

    class Module:
        __all__ = vornik.__all__

        @staticmethod
        def _api():
            return classes, (broken,) + functions[1:], results

    with pytest.raises(SystemExit, match="has no type"):
        generator.render(Module)


def test_all_matches_module():
    (assign,) = [n for n in STUB.body if isinstance(n, ast.Assign) and n.targets[0].id == "__all__"]
    assert ast.literal_eval(assign.value) == vornik.__all__


def test_module_public_names_match():
    module_names = {n for n in dir(vornik) if is_public(n)}
    assert {n for n in stub_module_names() if is_public(n)} == module_names


@pytest.mark.parametrize("cls_name", vornik.__all__[:7])
def test_class_public_names_match(cls_name):
    cls = getattr(vornik, cls_name)
    stub = stub_classes()[cls_name]
    assert {n for n in stub_functions(stub.body) if is_public(n)} == {
        n for n in dir(cls) if is_public(n)
    }


@pytest.mark.parametrize("cls_name, name, node", STUB_METHODS)
def test_method_signature_matches(cls_name, name, node):
    cls = getattr(vornik, cls_name)
    static = isinstance(inspect.getattr_static(cls, name), staticmethod)
    assert is_static(node) == static, "static in one and not in the other"
    if not static and IS_PYPY:
        pytest.skip("PyPy gives instance methods of built-in classes no __text_signature__")
    expected = module_parameters(getattr(cls, name))
    actual = stub_parameters(node)
    if not static:
        # `$self` becomes a positional-only `self`; the stub spells it as plain `self`.
        assert expected[0][0] == actual[0][0] == "self"
        expected, actual = expected[1:], actual[1:]
    assert actual == expected


@pytest.mark.parametrize("name", vornik.__all__[7:])
def test_function_signature_matches(name):
    node = stub_functions(STUB.body)[name]
    assert stub_parameters(node) == module_parameters(getattr(vornik, name))


def test_solution_type_matches_its_stub():
    stub = stub_classes()["QaplibSolution"]
    fields = [n.name for n in stub.body if isinstance(n, ast.FunctionDef)]
    path = REPO / "tests" / "data" / "qaplib" / "had12.sln"
    solution = vornik.read_qaplib_solution(str(path))
    assert [f for f in fields if hasattr(solution, f)] == fields
    assert len(solution) == 2 and isinstance(solution, tuple)


@pytest.mark.parametrize("cls_name, name, node", STUB_METHODS)
def test_method_is_fully_annotated(cls_name, name, node):
    a = node.args
    params = (a.args[1:] if not is_static(node) else a.args) + a.kwonlyargs
    assert all(p.annotation is not None for p in params)
    assert node.returns is not None
    if is_static(node):
        # Every static method builds a new instance of its own class.
        assert isinstance(node.returns, ast.Name) and node.returns.id == cls_name


def test_installed_stub_is_current():
    installed = Path(vornik.__file__).with_name("vornik.pyi")
    assert installed.is_file(), "the stub is not installed beside the module"
    assert installed.read_bytes() == STUB_PATH.read_bytes()


def test_examples_type_check(tmp_path):
    pytest.importorskip("mypy", reason="mypy is not installed in this environment")
    examples = sorted(str(p) for p in (REPO / "examples").glob("*.py"))
    if not examples:
        pytest.skip("no examples")
    config = tmp_path / "mypy.ini"
    # matplotlib may be absent; vornik must resolve, through the repository's stub.
    config.write_text(
        "[mypy]\ncheck_untyped_defs = True\n\n[mypy-matplotlib.*]\nignore_missing_imports = True\n"
    )
    env = dict(os.environ, MYPYPATH=str(STUB_PATH.parent))
    result = subprocess.run(
        [
            sys.executable,
            "-m",
            "mypy",
            "--config-file",
            str(config),
            "--cache-dir",
            str(tmp_path / "cache"),
            "--no-error-summary",
            *examples,
        ],
        capture_output=True,
        text=True,
        env=env,
    )
    assert result.returncode == 0, result.stdout + result.stderr
