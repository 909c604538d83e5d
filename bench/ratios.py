#!/usr/bin/env python3
"""Runs the benchmark and prints its figures as ratios within that one run.

usage: bench/ratios.py [BENCH_BINARY] [--repetitions N] [--json FILE] [--from FILE]

BENCH_BINARY defaults to build/bench/bin/velumo_bench. --from reads an
earlier JSON result instead of running. Medians of the repetitions are used.
"""
import argparse
import json
import os
import platform
import subprocess
import sys
import tempfile

SIZES = ["800x533", "1920x1080", "4000x3000", "6000x4000"]
STAGE_SIZE = "1920x1080"
STAGES = ["ToYCbCr", "ToBgr", "Smooth", "Sharpen", "Curves", "SkinMask", "BoxBlur", "Blend"]
TARGETS = {"Smooth": 2.0, "BoxBlur": 1.0, "ToYCbCr": 0.8, "ToBgr": 0.8}
THREADED_SIZES = ["1920x1080", "4000x3000", "6000x4000"]
THREADS = ["1thread", "2threads", "4threads", "8threads", "allthreads"]


def run(binary, repetitions, out):
    # Interleaved repetitions spread a burst of load from other processes
    # over many benchmarks instead of all repetitions of one.
    subprocess.run([binary, f"--benchmark_repetitions={repetitions}",
                    "--benchmark_enable_random_interleaving=true",
                    "--benchmark_report_aggregates_only=true",
                    "--benchmark_format=console", f"--benchmark_out={out}",
                    "--benchmark_out_format=json"], check=True, stdout=sys.stderr)


def medians(path):
    """ns per pixel of every benchmark, by name without the /real_time suffix."""
    with open(path) as f:
        data = json.load(f)
    result = {}
    for entry in data["benchmarks"]:
        if entry.get("aggregate_name", "median") != "median":
            continue
        name = entry.get("run_name", entry["name"]).replace("/real_time", "")
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry["time_unit"]]
        result[name] = entry["real_time"] * scale / entry["pixels"]
    return data.get("context", {}), result


def cpu_name():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def fmt(value, digits=2):
    return "n/a" if value is None else f"{value:.{digits}f}"


def ratio(a, b):
    return None if a is None or b is None else a / b


def table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print()


def peer_rows(ns):
    for size in SIZES:
        velumo, memcpy = ns.get(f"Velumo/{size}"), ns.get(f"Memcpy/{size}")
        one, every = ns.get(f"Bilateral.1thread/{size}"), ns.get(f"Bilateral.allthreads/{size}")
        yield [size, fmt(memcpy), fmt(one), fmt(every), fmt(velumo), fmt(ratio(velumo, one), 3),
               fmt(ratio(velumo, every), 3), fmt(ratio(velumo, memcpy), 1)]


def stage_rows(ns):
    for stage in STAGES:
        budget = TARGETS.get(stage)
        yield [stage] + [fmt(ns.get(f"{path}.{stage}/{STAGE_SIZE}"))
                         for path in ("Fast", "Portable", "Reference")] + \
              ["<= " + fmt(budget, 1) if budget else ""]


def path_rows(ns):
    for size in SIZES:
        fast, plain_pages, portable, reference = (
            ns.get(f"{name}/{size}")
            for name in ("Velumo", "Velumo.plainpages", "Velumo.portable", "Velumo.reference"))
        yield [size, fmt(fast), fmt(plain_pages), fmt(ratio(plain_pages, fast)), fmt(portable),
               fmt(reference), fmt(ratio(portable, reference), 3)]


def threaded_rows(ns):
    for size in THREADED_SIZES:
        velumo = {threads: ns.get(f"Velumo.{threads}/{size}") for threads in THREADS}
        memcpy = ns.get(f"Memcpy/{size}")
        one = velumo["1thread"]
        yield [size, fmt(memcpy), fmt(ns.get(f"Memcpy.allthreads/{size}")),
               fmt(ns.get(f"Bilateral.allthreads/{size}"))] + \
              [fmt(velumo[threads]) for threads in THREADS] + \
              [fmt(ratio(one, velumo["2threads"])), fmt(ratio(one, velumo["4threads"])),
               fmt(ratio(velumo["allthreads"], memcpy))]


def print_tables(context, ns):
    print(f"CPU: {cpu_name()}, {context.get('num_cpus', '?')} cores; Velumo, its stages and "
          f"the single-thread peer pinned to one core; medians, ns per pixel.\n")
    table(["size", "memcpy", "bilateral 1 thread", "bilateral all threads", "Velumo",
           "Velumo / bilateral 1 thread (target <= 0.10)",
           "Velumo / bilateral all threads (target < 1)",
           "Velumo / memcpy (target at 6000x4000 <= 15)"], peer_rows(ns))
    print(f"Stages at {STAGE_SIZE}, ns per pixel of the picture:\n")
    table(["stage", "fast (dispatched)", "portable", "reference", "budget"], stage_rows(ns))
    cpus = context.get("num_cpus", "?")
    print(f"Threads inside one call (not pinned; all = {cpus}), ns per pixel:\n")
    table(["size", "memcpy 1 thread", "memcpy all threads", "bilateral all threads",
           "Velumo 1 thread", "2 threads", "4 threads", "8 threads", "all threads",
           "1 / 2 threads (target >= 1.8)", "1 / 4 threads (target >= 3)",
           "all threads / memcpy 1 thread (target at 6000x4000 <= 2.5)"], threaded_rows(ns))
    print("Whole retouch by path, ns per pixel:\n")
    table(["size", "dispatched, huge pages", "dispatched, plain block", "plain / huge",
           "portable", "reference", "portable / reference"], path_rows(ns))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", nargs="?", default="build/bench/bin/velumo_bench")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--json", help="keep the raw result in this file")
    parser.add_argument("--from", dest="source", help="read this result instead of running")
    args = parser.parse_args()
    path = args.source
    if path is None:
        path = args.json or os.path.join(tempfile.mkdtemp(), "velumo_bench.json")
        run(args.binary, args.repetitions, path)
    context, ns = medians(path)
    print_tables(context, ns)


if __name__ == "__main__":
    main()
