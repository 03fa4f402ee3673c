"""Markdown tables from the JSON files of run.py: per solver and budget, the
median excess over the reference per class, and how many of the five
instances are at the reference.

    python bench/bin_packing/report.py ffd.json vornik.json cpsat1.json
"""

import json
import statistics
import sys

CLASSES = ["u120", "u250", "u500", "t60", "t120", "t249"]


def label(row):
    if row["solver"] == "ffd":
        return "first-fit decreasing"
    if row["solver"] == "cpsat":
        return f"OR-Tools CP-SAT, {row['workers']} worker(s), {row['budget']:g} s"
    return f"vornik iterated_local_search on bin_packing, {row['budget']:g} s"


def main():
    groups = {}
    loads = []
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        loads.append((path, data["load_start"], data["load_end"], data["cpus"]))
        for row in data["rows"]:
            groups.setdefault(label(row), {}).setdefault(row["cls"], []).append(row["excess"])
    print("| solver | " + " | ".join(CLASSES) + " |")
    print("|---|" + "---|" * len(CLASSES))
    for name, by_class in groups.items():
        cells = []
        for c in CLASSES:
            ex = by_class.get(c, [])
            if not ex:
                cells.append("")
                continue
            med = statistics.median(ex)
            at = sum(1 for e in ex if e == 0)
            cells.append(f"+{med:g} ({at}/{len(ex)})")
        print(f"| {name} | " + " | ".join(cells) + " |")
    print()
    print("Cells: median excess bins over the reference (the number of instances at it).")
    print()
    for path, start, end, cpus in loads:
        print(
            f"- `{path.split('/')[-1]}`: load average {start[0]:.1f} at the start, "
            f"{end[0]:.1f} at the end, {cpus} cores"
        )


if __name__ == "__main__":
    main()
