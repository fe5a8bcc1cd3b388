#!/usr/bin/python3
"""compare.py CASES OLD_TOOL NEW_TOOL [-j JOBS] [--data DIR] [--filtered] [--notes]

Runs two builds of vud-fitaudit on every case of CASES (after expand.py; with --filtered the placements of
filtered_cases.txt) and prints the cases whose sums of squares
differ by more than 1e-12 (relative), then the totals: lower, higher, the same, and each build's engine time. For
checking a change against the build before it; the reference (audit.py) says which is at the optimum. With --notes
it also prints the cases whose note changed at the same sum of squares (a verdict such as "Not converged")."""
import json, os, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = sys.argv[sys.argv.index("--data") + 1] if "--data" in sys.argv else os.path.join(HERE, "../../../shared/testdata")
JOBS = int(sys.argv[sys.argv.index("-j") + 1]) if "-j" in sys.argv else 4
FILTERED = "--filtered" in sys.argv
NOTES = "--notes" in sys.argv


def run(tool, words):
    args = words[1:]
    if FILTERED:
        e, a, b, n, hz, r0, r1, s = words[1:]
        args = [e, a, b, "filt", n, hz, "--red", r0, r1, "--blue", s]
    out = subprocess.run([tool, os.path.join(DATA, words[0])] + args, capture_output=True, text=True)
    return json.loads(out.stdout) if out.returncode == 0 else {"error": out.stderr.strip()[-200:]}


def main():
    cases = [l.split("#")[0].split() for l in open(sys.argv[1])]
    cases = [w for w in cases if w]
    old, new = sys.argv[2], sys.argv[3]
    lower = higher = same = errors = 0
    t_old = t_new = 0.0
    with ThreadPoolExecutor(JOBS) as pool:
        for words, a, b in pool.map(lambda w: (w, run(old, w), run(new, w)), cases):
            if "error" in a or "error" in b:
                errors += 1
                print(" ".join(words), "ERROR", a.get("error", ""), b.get("error", ""))
                continue
            t_old += a["ms"]; t_new += b["ms"]
            d = (b["ss"] - a["ss"]) / a["ss"] if a["ss"] else 0.0
            if abs(d) <= 1e-12:
                same += 1
                if NOTES and a["note"] != b["note"]:
                    print(f"{' '.join(words)}: note ({a['ss']:.10g}) \"{a['note'][:80]}\" -> \"{b['note'][:80]}\"",
                          flush=True)
            else:
                lower += d < 0; higher += d > 0
                print(f"{' '.join(words)}: {d:+.3e} ({a['ss']:.10g} -> {b['ss']:.10g}) {a['ms']:.0f} -> {b['ms']:.0f} ms"
                      f" \"{a['note'][:80]}\" -> \"{b['note'][:80]}\"", flush=True)
    print(f"--- {len(cases)} fits: {lower} lower, {higher} higher, {same} the same, {errors} errors; "
          f"engine time {t_old / 1000:.1f} s -> {t_new / 1000:.1f} s")


main()
