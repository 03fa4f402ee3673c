"""The Dask example end to end: a grid shipped to a LocalCluster of two worker
processes, and to two threads of one process, gives exactly the values of the
same grid run serially (the example checks that and exits 1 otherwise)."""

import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip(
    "distributed",
    reason="dask.distributed is installed for CPython only: under PyPy its dependencies build from source, too slowly for setup",
)

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "dask_grid.py"


@pytest.mark.parametrize(
    "mode", [["--workers", "2"], ["--threads", "2"]], ids=["processes", "threads"]
)
def test_grid_on_a_local_cluster_equals_the_serial_run(mode, tmp_path):
    result = subprocess.run(
        [sys.executable, str(EXAMPLE), *mode, "--seeds", "2"],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    assert "same values as the serial run: True" in result.stdout
    assert "18 runs in" in result.stdout  # 3 algorithms x 3 instances x 2 seeds
    if mode[0] == "--workers":
        assert "processes=2" in result.stdout
