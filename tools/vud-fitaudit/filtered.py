#!/usr/bin/python3
"""filtered.py CASES [--tool PATH] [--data DIR] [-j JOBS] [-k K]

Runs the filtered exponential fit (vud-fitaudit's filt kind) on every placement of CASES and an independent model of
the same command on the same samples (numpy/scipy, the model of tests/data/expfits/filtered_recording_reference.py:
the baseline level ahead of the start, the Gaussian of sigma 0.1325 / fc, offset and amplitudes by least squares).
The reference scores every allowed start with every combination of a grid of time constants, polishes the best
twelve (and the engine's rates) with scipy least_squares and follows the start while a neighbour is lower. One line
per placement: the engine's sum of squares over the reference optimum, the time constants of both, the note.

A line of CASES: FILE ENTRY GREEN_LEFT GREEN_RIGHT N HZ RED_LEFT RED_RIGHT BLUE   ('#' starts a comment). With -k every
placement is fitted with K components instead of the line's N.
The reference takes the baseline the engine reports. The engine's sum of squares is that of its model as it is, filtered
without truncation to the recording's integer grid, the reference's own."""
import itertools, json, os, subprocess, sys, tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../tests/data/expfits"))
import filtered_recording_reference as R  # noqa: E402


def arg(name, default):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default


TOOL = arg("--tool", os.path.join(HERE, "../../build/bench/tools/vud-fitaudit/vud-fitaudit"))
DATA = arg("--data", os.path.join(HERE, "../../../shared/testdata"))
JOBS = int(arg("-j", "2"))
COMPONENTS = arg("-k", None)


def reference(y, n, base, t0s, shift, fc, prog):
    first, last = max(t0s - shift, 0), min(t0s + shift, len(y) - 1)
    m = R.Model(y, base, fc, first, last)
    grid = 1 / np.geomspace(0.3, 10 * len(y), {1: 24, 2: 12, 3: 9}.get(n, 7))
    step = max(1, (last - first) // 400)
    scored = sorted(((m.value(s, np.array(r)), s, np.array(r)) for s in range(first, last + 1, step)
                     for r in itertools.combinations(grid, n)), key=lambda e: e[0])
    starts = [(s, r) for _, s, r in scored[:12]]
    if prog and all(v > 0 for v in prog):
        for s in sorted({first, t0s} | {c[0] for c in starts[:3]}): starts.append((s, 1 / np.array(prog)))
    best = None
    for s, rates in starts:
        v, r = m.polish(s, rates)
        if best is None or v < best[0]: best = (v, s, r)
    for direction in (-1, 1):
        moved = False
        while first <= best[1] + direction <= last:
            v, r = m.polish(best[1] + direction, best[2])
            if not v < best[0]: break
            best, moved = (v, best[1] + direction, r), True
        if moved: break
    return best[0], best[1], sorted((1 / best[2]).tolist())


def one(case):
    f, e, a, b, n, hz, r0, r1, blue = case
    with tempfile.NamedTemporaryFile(suffix=".txt") as samples:
        out = subprocess.run([TOOL, os.path.join(DATA, f), e, a, b, "filt", n, hz, "--red", r0, r1, "--blue", blue,
                              "--samples", samples.name], capture_output=True, text=True)
        if out.returncode: return f"{' '.join(case)}: ERROR {out.stderr.strip()}"
        ours = json.loads(out.stdout)
        y = np.loadtxt(samples.name)
    opt, s, taus = reference(y, int(n), ours["baseline"], ours["t0s"], ours["shift"], ours["fc"], ours["tau"])
    ratio = ours["ss"] / opt
    return (f"{' '.join(case)}: {ratio:.6f} ({ours['ss']:.8g} vs {opt:.8g}) tau [{' '.join('%.4g' % v for v in ours['tau'])}]"
            f" ref [{' '.join('%.4g' % v for v in taus)}] start {s} {ours['ms']:.0f} ms \"{ours['note']}\""
            + (" <<<" if ratio > 1.01 else ""))


def main(per_case=one):
    """Prints per_case(case) for every placement of the file named first on the command line."""
    cases = [l.split("#")[0].split() for l in open(sys.argv[1])]
    cases = [c for c in cases if c]
    if COMPONENTS: cases = [c[:4] + [COMPONENTS] + c[5:] for c in cases]
    with ThreadPoolExecutor(JOBS) as pool:
        for line in pool.map(per_case, cases): print(line, flush=True)


if __name__ == "__main__":
    main()
