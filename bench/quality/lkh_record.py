"""Run LKH (elkai) once on one instance, exactly as quality.py --lkh does, and record
its wall time and tour in a JSON file, so that long LKH runs are made once and
quality.py --lkh-from reads them back instead of repeating them.

LKH's own trace (its default trace level) goes to this process's stdout; run it with
line-buffered stdout (stdbuf -oL) into a log, and the log gives the time of LKH's
first tour (its first "* 1: Cost = ..." line) and its preprocessing time.

    stdbuf -oL python lkh_record.py fnl4461 1 fnl4461.lkh1.json > fnl4461.lkh1.log
"""

import json
import os
import sys
import time
from datetime import datetime, timezone

import quality


def main():
    name, runs, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    inst = quality.make_instance(name)
    start = quality.tour_length(inst, list(range(len(inst.points))))
    load_start = os.getloadavg()[0]
    began = datetime.now(timezone.utc).isoformat(timespec="seconds")
    print(
        f"# {name} LKH runs={runs}: started {began}, load {os.getloadavg()[0]:.1f} "
        f"on {os.cpu_count()} cores",
        flush=True,
    )
    tour, wall = quality.timed(quality.run_lkh, inst, runs, True)
    length = quality.tour_length(inst, tour)
    record = {
        "instance": name,
        "cities": len(inst.points),
        "start_length": start,
        "runs": runs,
        "started_utc": began,
        "wall_s": wall,
        "length": length,
        "optimum": inst.optimum,
        "load_start": load_start,
        "load_end": os.getloadavg()[0],
        # In the renumbering of quality.Instance (cities along the nearest-neighbour tour).
        "tour": [int(c) for c in tour],
    }
    Path = quality.Path
    Path(out).write_text(json.dumps(record) + "\n")
    print(f"# {name} LKH runs={runs}: {length:.0f} in {wall:.1f} s", flush=True)


if __name__ == "__main__":
    sys.exit(main())
