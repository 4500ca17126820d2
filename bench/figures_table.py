#!/usr/bin/env python3
"""Turns page_bench's JSON into the README's table of figures.

    build/release/bench/page_bench --benchmark_repetitions=3 \\
        --benchmark_format=json > run.json
    bench/figures_table.py run.json [one-core.json]

With a second run's JSON (the same pages on one core: `taskset -c 0`), its
ordering time goes into a column of its own, so that what the split stages
gain on several cores can be read beside what one core does.

Each page is the best of its repetitions (least page time). "x10: x time" is a
page's time over that of the same page with a tenth of the figures, where the
run has both.
"""
import json
import re
import sys

COLUMNS = ["page", "figures", "reading", "ordering", "emission", "page", "x10: x time",
           "peak MiB", "reading MB/s", "emission MB/s", "reading + emission MB/s", "chains"]


def figure(v, digits=3):
    """Three significant digits, thousands grouped from 1,000 on."""
    if v >= 1000:
        return f"{v:,.0f}"
    return f"{v:#.{digits}g}".rstrip(".")


def best_runs(path):
    """The best repetition of every page, and the pages in the run's order."""
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    best = {}
    order = []
    for run in runs:
        if run.get("run_type") != "iteration":
            continue
        name = run["name"]
        if name not in best:
            order.append(name)
        if name not in best or run["real_time"] < best[name]["real_time"]:
            best[name] = run
    return best, order


def main(path, one_core_path=None):
    best, order = best_runs(path)
    one_core = best_runs(one_core_path)[0] if one_core_path else {}
    columns = list(COLUMNS)
    if one_core_path:
        columns.insert(4, "ordering, one core")

    pages = []
    for name in order:
        m = re.match(r"([A-Za-z]+)/(small|large)/figures:(\d+)/sort:(\d+)/", name)
        if not m:
            continue
        kind, _, figures, sort = m.group(1), m.group(2), int(m.group(3)), int(m.group(4))
        label = kind if kind != "TieGrid" else f"TieGrid (sort {sort})"
        pages.append((label, figures, best[name], one_core.get(name)))

    times = {(label, figures): run["real_time"] for label, figures, run, _ in pages}
    print("| " + " | ".join(columns) + " |")
    print("|---|" + "--:|" * (len(columns) - 1))
    for label, figures, run, alone in pages:
        smaller = times.get((label, figures // 10))
        growth = f"{run['real_time'] / smaller:.1f}" if smaller else ""
        both = (run["read_ms"] + run["emit_ms"]) / 1000
        cells = [label, f"{figures:,}", figure(run["read_ms"]), figure(run["order_ms"]),
                 figure(run["emit_ms"]), figure(run["real_time"]), growth,
                 figure(run["peak_MiB"]), f"{run['read_MBps']:.0f}", f"{run['emit_MBps']:.0f}",
                 f"{run['job_MB'] / both:.0f}" if both > 0 else "", f"{run['chains']:,.0f}"]
        if one_core_path:
            cells.insert(4, figure(alone["order_ms"]) if alone else "")
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: figures_table.py PAGE_BENCH_JSON [ONE_CORE_JSON]")
    main(*sys.argv[1:])
