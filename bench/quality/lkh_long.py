"""vornik beside long LKH runs recorded once (lkh_record.py), not repeated.

LKH's one run takes minutes on fnl4461 and most of an hour on usa13509, so it runs once
(lkh_record.py: its wall time, its tour, and LKH's own trace in a log beside it) and
this script reads the record back. vornik's side is a curve per seed: one run of the
tour over points (the same EUC_2D integer distances) as long as LKH's wall time or
longer, its best length about every half second of its own clock (the progress
callback); its best at LKH's wall time is read off the curve. A short logged run of the
same seed gives, from its rows, the time vornik needs to come within 1 % of the best
known (clock started before the evaluation is made, so reading the points and the
candidate lists count), beside LKH's time to its first tour (preprocessing plus its
first trial, from LKH's trace).

    python lkh_long.py curve fnl4461 --seed 1 --seconds 200 --out fnl4461.s1.json
    python lkh_long.py report --lkh fnl4461.lkh1.json --curves fnl4461.s*.json

A curve is written again every 30 s, so a run stopped early still leaves what it
reached. The curve's values are vornik's own tour lengths, which on the TSPLIB
instances are the nint lengths tour_length measures (the final one is checked).
"""

import argparse
import json
import os
import re
import statistics
import sys
import time
from pathlib import Path

import quality


def load():
    return os.getloadavg()[0]


def time_to_within(inst, seed, factor, limit):
    """Seconds from before the evaluation is made to the first logged row whose best is at
    most factor * optimum, in a run of at most `limit` s; None if it never gets there."""
    import vornik

    began = time.perf_counter()
    evaluation = vornik.Evaluation.tsp_from_coords(inst.points.tolist(), "EUC_2D")
    problem = vornik.Problem.array_problem(vornik.MoveType.swap_tsp(1), evaluation)
    search = vornik.LocalSearch.iterated_local_search(
        True, problem, vornik.Termination.time_limit(limit), seed=seed
    )
    setup = time.perf_counter() - began
    for elapsed_ns, best, _, _ in search.run():
        if best <= factor * inst.optimum:
            return setup + elapsed_ns * 1e-9
    return None


def curve(args):
    import vornik

    inst = quality.make_instance(args.instance)
    record = {
        "instance": args.instance,
        "seed": args.seed,
        "seconds": args.seconds,
        "load_start": load(),
    }
    if inst.optimum is not None:
        within = time_to_within(inst, args.seed, 1.01, args.within_limit)
        record["to_1pct_s"] = within
        record["to_1pct_limit_s"] = args.within_limit
        print(f"# {args.instance} seed {args.seed}: within 1 % after {within} s", flush=True)
    evaluation = vornik.Evaluation.tsp_from_coords(inst.points.tolist(), "EUC_2D")
    problem = vornik.Problem.array_problem(vornik.MoveType.swap_tsp(1), evaluation)
    search = vornik.LocalSearch.iterated_local_search(
        True, problem, vornik.Termination.time_limit(args.seconds), seed=args.seed
    )
    rows = []
    record["rows"] = rows  # [run seconds, best length]
    out = Path(args.out)
    last_write = [time.perf_counter()]

    def progress(row):
        rows.append([row[0] * 1e-9, row[1]])
        if time.perf_counter() - last_write[0] > 30.0:
            record["load_now"] = load()
            out.write_text(json.dumps(record) + "\n")
            last_write[0] = time.perf_counter()

    final = search.run(log=False, progress=progress)[-1]
    length = quality.tour_length(inst, list(problem.best_state()))
    if inst.nint and length != final[1]:
        raise RuntimeError(f"{args.instance}: tour_length {length} != vornik's {final[1]}")
    record.update(final_length=length, ran_s=final[0] * 1e-9, load_end=load(), done=True)
    out.write_text(json.dumps(record) + "\n")
    print(f"# {args.instance} seed {args.seed}: {length:.0f} after {record['ran_s']:.1f} s")


def lkh_first(args):
    """LKH's time to its first tour: the same problem and parameters as run_lkh's traced
    run, plus MAX_TRIALS = 1 (preprocessing and the first trial do not depend on it), its
    trace caught from file descriptor 1."""
    import tempfile

    from elkai import _elkai

    rows = []
    for name in args.instances:
        inst = quality.make_instance(name)
        params = "RUNS = 1\nMAX_TRIALS = 1\nTRACE_LEVEL = 1\nPROBLEM_FILE = :stdin:\n"
        problem = (
            f"TYPE : TSP\nDIMENSION : {len(inst.points)}\nEDGE_WEIGHT_TYPE : EUC_2D\n"
            "NODE_COORD_SECTION\n"
        )
        problem += "".join(
            f"{i + 1} {float(x)} {float(y)}\n" for i, (x, y) in enumerate(inst.points)
        )
        with tempfile.TemporaryFile("w+") as log:
            sys.stdout.flush()
            saved = os.dup(1)
            os.dup2(log.fileno(), 1)
            began = time.perf_counter()
            try:
                tour = [c - 1 for c in _elkai.solve_problem(params, problem)]
            finally:
                wall = time.perf_counter() - began
                os.dup2(saved, 1)
                os.close(saved)
            log.seek(0)
            pre, trace = lkh_trace_text(log.read())
        length = quality.tour_length(inst, tour)
        within = [
            time_to_within(inst, seed, 1.01, args.within_limit) for seed in range(1, args.seeds + 1)
        ]
        rows.append(
            dict(
                instance=name,
                wall_s=wall,
                preprocessing_s=pre,
                trace=trace,
                length=length,
                to_1pct_s=within,
                to_1pct_limit_s=args.within_limit,
                load=load(),
            )
        )
        print(
            f"# {name}: first tour {length:.0f} at {trace[0][0]:.2f} s (preprocessing "
            f"{pre:.2f} s, wall {wall:.2f} s); vornik within 1 % after {within} s; "
            f"load {load():.1f}",
            flush=True,
        )
    Path(args.out).write_text(json.dumps(rows) + "\n")
    print()
    print(
        "| instance | LKH's first tour: time, gap | vornik within 1 % (median; seeds) "
        "| LKH's time / vornik's |"
    )
    print("|---|---|---|---|")
    for r in rows:
        opt = quality.OPTIMA[r["instance"]]
        t = r["trace"][0][0]
        near = [w for w in r["to_1pct_s"] if w is not None]
        mid = statistics.median(near) if len(near) == len(r["to_1pct_s"]) else None
        print(
            f"| {r['instance']} | {t:.2f} s, {gap(r['length'], opt)} | "
            + (f"{mid:.3f} s" if mid is not None else f"not all within {args.within_limit} s")
            + " ("
            + ", ".join("—" if w is None else f"{w:.3f}" for w in r["to_1pct_s"])
            + ") | "
            + (f"{t / mid:.0f}" if mid else "—")
            + " |"
        )


def lkh_trace(log):
    """(preprocessing seconds, [(seconds since LKH's start, cost), ...]) from LKH's trace:
    'Preprocessing time = P sec.' then '* T: Cost = C, Time = S sec.' per shorter tour,
    S counted from the run's start after preprocessing."""
    return lkh_trace_text(Path(log).read_text() if Path(log).exists() else "")


def lkh_trace_text(text):
    pre = re.search(r"Preprocessing time = ([0-9.]+) sec", text)
    if pre is None:
        return None, []
    p = float(pre.group(1))
    found = re.findall(r"^\* \d+: Cost = (\d+), Time = ([0-9.]+) sec", text, re.M)
    return p, [(p + float(t), float(c)) for c, t in found]


def best_at(rows, seconds):
    best = None
    for t, value in rows:
        if t > seconds:
            break
        best = value
    return best


def gap(value, ref):
    return f"{100.0 * (value - ref) / ref:.3f} %"


def report(args):
    curves = [json.loads(Path(f).read_text()) for f in args.curves]
    print(
        "| instance | LKH runs | LKH gap, wall | LKH's first tour: time, gap | "
        "vornik at LKH's wall time (median; seeds) | vornik within 1 % (median) |"
    )
    print("|---|---|---|---|---|---|")
    lkh_loads, along = [], []
    for path in args.lkh:
        rec = json.loads(Path(path).read_text())
        name = rec["instance"]
        inst = quality.make_instance(name)
        if (
            len(inst.points) != rec["cities"]
            or quality.tour_length(inst, list(range(len(inst.points)))) != rec["start_length"]
        ):
            raise ValueError(f"{path}: not the instance quality.py makes for {name}")
        opt = inst.optimum
        lkh_loads += [rec[k] for k in ("load_start", "load_end") if k in rec]
        pre, trace = lkh_trace(Path(path).with_suffix(".log"))
        first = f"{trace[0][0]:.1f} s, {gap(trace[0][1], opt)}" if trace else "not in trace"
        if "tour" in rec:
            wall = rec["wall_s"]
            lkh = f"{gap(quality.tour_length(inst, rec['tour']), opt)}, {wall:.1f} s"
        else:
            wall = rec["ran_s"]
            lkh = f"not done after {wall:.0f} s" + (
                f" (best in its trace {gap(trace[-1][1], opt)})" if trace else ""
            )
        mine = [c for c in curves if c["instance"] == name]
        at = [best_at(c["rows"], wall) for c in mine if c["rows"] and c["rows"][-1][0] >= wall]
        ours = "curves too short"
        if at:
            ours = f"{gap(statistics.median(at), opt)} (" + ", ".join(gap(v, opt) for v in at) + ")"
        within = [c["to_1pct_s"] for c in mine if c.get("to_1pct_s") is not None]
        near = "—"
        if within:
            mid = statistics.median(within)
            near = f"{mid:.2f} s ({len(within)} of {len(mine)} seeds)"
            if trace:
                near += f"; LKH's first tour / this: {trace[0][0] / mid:.0f}"
        print(f"| {name} | {rec['runs']} | {lkh} | {first} | {ours} | {near} |")
        # Each run's trace counts from that run's start: only one run's reads as a curve.
        for t in args.at if rec["runs"] == 1 else []:
            lkh_t = best_at(trace, t)
            ours_t = [best_at(c["rows"], t) for c in mine if c["rows"] and c["rows"][-1][0] >= t]
            along.append(
                f"| {name} | {t:g} s | "
                + (gap(lkh_t, opt) if lkh_t is not None else "no tour yet")
                + " | "
                + (gap(statistics.median(ours_t), opt) if ours_t else "—")
                + " |"
            )
    if along:
        print()
        print("| instance | time | LKH's best so far, one run (its trace) | vornik median |")
        print("|---|---|---|---|")
        print("\n".join(along))
    loads = [c[k] for c in curves for k in ("load_start", "load_end") if k in c]
    for who, values in (("LKH's", lkh_loads), ("vornik's", loads)):
        if values:
            print(
                f"load (1 min) at the start and end of {who} runs: {min(values):.1f} to "
                f"{max(values):.1f} on {os.cpu_count()} cores"
            )


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="command", required=True)
    c = sub.add_parser("curve", help="one vornik run, its best about every 0.5 s")
    c.add_argument("instance")
    c.add_argument("--seed", type=int, required=True)
    c.add_argument("--seconds", type=float, required=True)
    c.add_argument(
        "--within-limit",
        type=float,
        default=10.0,
        help="the short logged run's limit (time to within 1 %%)",
    )
    c.add_argument("--out", required=True)
    r = sub.add_parser("report", help="the table from LKH records and vornik curves")
    r.add_argument("--lkh", nargs="+", required=True, help="lkh_record.py's JSON files")
    r.add_argument("--curves", nargs="+", required=True)
    r.add_argument(
        "--at", type=float, nargs="*", default=[], help="also both bests at these seconds"
    )
    f = sub.add_parser("lkh-first", help="LKH's time to its first tour (MAX_TRIALS = 1)")
    f.add_argument("instances", nargs="+")
    f.add_argument("--seeds", type=int, default=3, help="vornik's seeds 1..N")
    f.add_argument("--within-limit", type=float, default=3.0)
    f.add_argument("--out", required=True)
    args = ap.parse_args()
    return {"curve": curve, "report": report, "lkh-first": lkh_first}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
