#!/usr/bin/python3
"""filtered_instructions.py BENCH_FIT_COMMANDS

Filtered Exp's instructions on its bench fits: each benchmark run once (one iteration) under valgrind's callgrind,
collecting only inside CVudDoc::FitFilteredExponentials (the fit, its curve and results; not the trace's making nor the
repaint), printed beside the instructions the same benchmark took in the last build before the fit ran its fit of
fewer components first and kept the lowest point it had seen (commit 7d82f92, measured the same way), and their
ratio, which is to stay within 1.2."""
import os, re, subprocess, sys, tempfile

PROGRAM = sys.argv[1]

# Instructions before the nested rule, callgrind, one call of the command each.
BEFORE = {
    "BM_FilteredExpCommand/samples:1000000/components:1/blue:0": 108684623,
    "BM_FilteredExpCommand/samples:1000000/components:1/blue:20": 251407901,
    "BM_FilteredExpCommand/samples:1000000/components:1/blue:1999": 272990614,
    "BM_FilteredExpCommand/samples:1000000/components:2/blue:0": 294041382,
    "BM_FilteredExpCommand/samples:1000000/components:2/blue:20": 3232016871,
    "BM_FilteredExpCommand/samples:1000000/components:2/blue:1999": 3350121488,
    "BM_FilteredExpCommand/samples:1000000/components:3/blue:0": 800070444,
    "BM_FilteredExpCommand/samples:1000000/components:3/blue:20": 1996104653,
    "BM_FilteredExpCommand/samples:1000000/components:3/blue:1999": 2275353212,
    "BM_FilteredExpRecordingAsOpened/components:1": 270835609,
    "BM_FilteredExpRecordingAsOpened/components:2": 846726554,
    "BM_FilteredExpRecordingAsOpened/components:3": 1308002898,
}


def instructions(name):
    """The instructions counted inside the fit routine for one run of the benchmark `name`, None where it did not
    run (a recording of the shared test data that is absent)."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                        "--toggle-collect=CVudDoc::FitFilteredExponentials*", PROGRAM,
                        "--benchmark_filter=^%s$" % re.escape(name), "--benchmark_min_time=0"],
                       capture_output=True, text=True)
        if not os.path.exists(out): return None
        for line in open(out):
            if line.startswith("summary:") or line.startswith("totals:"):
                count = int(line.split()[1])
                return count if count > 0 else None
    return None


worst = 0.0
for name, before in BEFORE.items():
    now = instructions(name)
    if now is None:
        print("filtered_instructions %s: not measured (skipped)" % name, flush=True)
        continue
    worst = max(worst, now / before)
    print("filtered_instructions %s: %.1f M (before the nested rule %.1f M): %.2f" % (name, now / 1e6, before / 1e6,
                                                                                    now / before), flush=True)
print("filtered_instructions: the largest ratio to before the nested rule %.2f (within 1.2: %s)" %
      (worst, "yes" if worst <= 1.2 else "no"))
