#!/usr/bin/python3
"""nested.py CASES [--tool PATH] [--data DIR] [-j JOBS]

Runs Filtered Exp (vud-fitaudit's filt kind) with 1, 2, 3 and 4 components on every placement of CASES (the lines of
filtered_cases.txt; the line's own N is ignored) and checks the nested rule: a fit of k components never ends more than
1e-6 above the same command's fit of fewer on the same samples. One line per placement: the four sums of squares, the
largest ratio of a fit to the lowest of fewer (marked <<< where it breaks the rule), the times in ms and the notes.
The options are filtered.py's."""
import json, os, subprocess

from filtered import DATA, TOOL, main

MOST = 4


def run(case, k):
    f, e, a, b, _, hz, r0, r1, blue = case
    out = subprocess.run([TOOL, os.path.join(DATA, f), e, a, b, "filt", str(k), hz, "--red", r0, r1, "--blue", blue],
                         capture_output=True, text=True)
    return json.loads(out.stdout) if out.returncode == 0 else None


def one(case):
    fits = [run(case, k) for k in range(1, MOST + 1)]
    ss = [r["ss"] if r else float("nan") for r in fits]
    ratios = [ss[k] / min(ss[:k]) for k in range(1, MOST)]
    broken = any(r > 1 + 1e-6 for r in ratios)
    return (f"{' '.join(case)}: ss {' '.join('%.10g' % v for v in ss)} worst {max(ratios):.8f}"
            + (" <<<" if broken else "") + f" ms {' '.join('%.0f' % (r['ms'] if r else -1) for r in fits)} | "
            + " || ".join(r["note"] if r else "ERROR" for r in fits))


if __name__ == "__main__":
    main(one)
