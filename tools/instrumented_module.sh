# Sourced by the sanitizer scripts: one virtual environment with the build
# tools, the module built into it with one sanitizer switched on, and a check
# that the installed module really carries that sanitizer.

# tool_venv VENV INTERPRETER
tool_venv() {
  if [ ! -x "$1/bin/python" ]; then
    echo "== creating $1 with $2"
    "$2" -m venv "$1"
  fi
  if [ ! -f "$1/.tools-installed" ]; then
    "$1/bin/python" -m pip install -q --upgrade pip
    "$1/bin/python" -m pip install -q scikit-build-core cmake ninja pytest
    touch "$1/.tools-installed"
  fi
}

# install_instrumented VENV BUILD_DIR CMAKE_SWITCH
# Debug information keeps the sanitizer's stack traces readable.
install_instrumented() {
  CMAKE_BUILD_PARALLEL_LEVEL=2 "$1/bin/python" -m pip install -q --no-build-isolation \
    -C build-dir="$2" \
    -C cmake.define."$3"=ON \
    -C cmake.build-type=RelWithDebInfo \
    .
}

# assert_instrumented VENV SYMBOL WHAT
# The sanitizer must really be inside the module, or the run proves nothing.
assert_instrumented() {
  "$1/bin/python" - "$2" "$3" <<'PY'
import sys
import vornik
symbol, what = sys.argv[1].encode(), sys.argv[2]
with open(vornik.__file__, "rb") as f:
    assert symbol in f.read(), f"module was built without {what}"
print(f"== module with {what}:", vornik.__file__)
PY
}
