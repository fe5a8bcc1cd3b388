#!/usr/bin/python3
"""notes.py CASES [--tool PATH] [--data DIR] [-j JOBS] [--filtered]

Checks the component notes of the exponential fits against the fit they point to. Runs vud-fitaudit on every case of
CASES (the lines of cases.txt after expand.py, or with --filtered the placements of filtered_cases.txt); where the
note says "the data hold no more than k components", runs the fit of k components of the same kind on the same
samples (a plain fit where that kind takes no k: products, zero slope below 2) and prints the ratio of its sum of
squares to the fit's own. The note is true where that ratio is within 1.001. One line a note, then the counts."""
import json, os, re, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))


def arg(name, default):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default


TOOL = arg("--tool", os.path.join(HERE, "../../build/bench/tools/vud-fitaudit/vud-fitaudit"))
DATA = arg("--data", os.path.join(HERE, "../../../shared/testdata"))
JOBS = int(arg("-j", "4"))
FILTERED = "--filtered" in sys.argv
CLAIM = re.compile(r"no more than (\d+) components?")


def run(args):
    out = subprocess.run([TOOL] + args, capture_output=True, text=True)
    if out.returncode != 0: return {"error": out.stderr.strip()[-200:]}
    return json.loads(out.stdout)


def fewer_args(words, k):
    """The arguments of the fit of k components that the note of the fit `words` points to."""
    if FILTERED:
        f, e, a, b, n, hz, r0, r1, s = words
        return [os.path.join(DATA, f), e, a, b, "filt", str(k), hz, "--red", r0, r1, "--blue", s]
    f, e, a, b, kind, n = words[:6]
    rest = words[6:]
    if kind in ("prod", "prodfix") or (kind == "zs" and k < 2) or (kind == "fixed" and k < 1):
        kind, rest = "multi", []
    return [os.path.join(DATA, f), e, a, b, kind, str(k)] + rest


def own_args(words):
    if FILTERED:
        f, e, a, b, n, hz, r0, r1, s = words
        return [os.path.join(DATA, f), e, a, b, "filt", n, hz, "--red", r0, r1, "--blue", s]
    return [os.path.join(DATA, words[0])] + words[1:]


def one(words):
    ours = run(own_args(words))
    if "error" in ours: return words, ours, None, None
    m = CLAIM.search(ours["note"])
    if not m: return words, ours, None, None
    k = int(m.group(1))
    if k < 1: return words, ours, k, float("inf")
    fewer = run(fewer_args(words, k))
    if "error" in fewer: return words, ours, k, None
    return words, ours, k, fewer["ss"] / ours["ss"] if ours["ss"] > 0 else float("nan")


def main():
    cases = [l.split("#")[0].split() for l in open(sys.argv[1])]
    cases = [w for w in cases if w]
    notes = false = errors = 0
    with ThreadPoolExecutor(JOBS) as pool:
        for words, ours, k, ratio in pool.map(one, cases):
            name = " ".join(words)
            if "error" in ours:
                errors += 1
                print(f"{name}: ERROR {ours['error']}")
                continue
            if k is None: continue
            notes += 1
            if ratio is None:
                errors += 1
                print(f"{name}: claim {k}: ERROR in the fit of {k}")
                continue
            bad = ratio > 1.001
            false += bad
            print(f"{name}: claims {k}, the fit of {k} is {ratio:.6g} x {'FALSE' if bad else 'true'} \"{ours['note']}\"",
                  flush=True)
    print(f"--- {len(cases)} fits, {notes} notes of fewer components, {false} false, {errors} errors")


main()
