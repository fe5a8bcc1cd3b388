#!/usr/bin/python3
"""filtered_over_scipy.py BENCH_FIT_COMMANDS [ROUNDS, default 3]

Filtered Exp's CPU time over scipy's on the same samples and model, at 10^5 and 10^6 samples: BM_LongDecayFit's
Filtered Exp (2 components at 2 kHz, the start sought over the first 0.5 % of the decay; the command with its curve,
results and repaint, the process's CPU time) and bench/filteredfit_scipy.py (least_squares by variable projection,
started in the optimum's basin at the start index where the program's fit ends; the process's CPU time of the fit),
one run of each in turn for ROUNDS rounds. Prints the medians and filtered_over_scipy for each length."""
import json, os, re, statistics, subprocess, sys

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = sys.argv[1]
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
FILTERED_KIND = 3  # kLongFiltered in bench_fit_commands.cpp


SAMPLE_MS = 0.05  # the decay's sample interval


def ours(samples):
    """The command's CPU time in s, its sum of squares and the start index it ends at."""
    out = subprocess.run([PROGRAM, "--benchmark_filter=^BM_LongDecayFit/samples:%d/kind:%d/" % (samples, FILTERED_KIND),
                          "--benchmark_format=json"], capture_output=True, text=True, check=True)
    run = json.loads(out.stdout)["benchmarks"][0]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run["time_unit"]]
    start = re.search(r"Start of the response ([0-9.]+) ms", run.get("label", ""))
    return run["cpu_time"] * scale, run["sum_of_squares"], round(float(start.group(1)) / SAMPLE_MS) if start else None


def scipys(samples, start):
    """scipy's CPU time in s and its sum of squares, started at the start index `start` (the script's default where
    None)."""
    out = subprocess.run([sys.executable, os.path.join(HERE, "filteredfit_scipy.py"), str(samples), "1"] +
                         ([str(start)] if start is not None else []), capture_output=True, text=True, check=True).stdout
    cpu = re.search(r"median ([0-9.]+) s CPU", out)
    value = re.search(r"sum of squares ([0-9.e+-]+)", out)
    return float(cpu.group(1)), float(value.group(1))


for samples in (100000, 1000000):
    filtered, scipy = [], []
    for _ in range(ROUNDS):
        filtered.append(ours(samples))
        # In the optimum's basin: where the program's fit ends.
        scipy.append(scipys(samples, filtered[-1][2]))
    f = statistics.median(v[0] for v in filtered)
    s = statistics.median(v[0] for v in scipy)
    print("filtered_over_scipy samples=%d: %.2f (Filtered Exp %.3f s CPU, sum of squares %.10g; scipy least_squares "
          "%.3f s CPU, sum of squares %.10g; medians of %d)" % (samples, f / s, f, filtered[0][1], s, scipy[0][1], ROUNDS),
          flush=True)
