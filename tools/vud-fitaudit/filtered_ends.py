#!/usr/bin/python3
"""filtered_ends.py CASES --base PATH [--tool PATH] [--valuer PATH] [--data DIR] [-j JOBS] [--cache FILE]

Sets where Filtered Exp ends in this build (--tool) beside where an earlier build (--base) ended, both valued by this
build's objective. An earlier build's own sum of squares may be of another objective (7d82f92's model was rounded to
the integers it was stored in and its baseline truncated; this build filters the model as it is): its figures differ
from this build's by 1e-9 to 1e-3 at the same time constants and start. So the base's end (its start, read from its
note, and its time constants) is valued by this build's tool (vud-fitaudit ... --at START TAU...; --valuer, by
default --tool): "at", with the
offset and amplitudes solved there, and "settled", taken from there to the bottom of its basin in this build's model.
One line per case:
  HIGHER  this build ends more than 1e-9 (relative) above "at": above where the base ended;
  LOWER   it ends more than 1e-6 below the settled point: in another, lower basin;
  same    otherwise (at the base's end, or nearer the bottom of its basin): the same point, where the instructions
          are to stay within 1.2 times the base's (cost.py);
and where the notes' verdicts differ (one says "Not converged", the other not), the two ends.

CASES lines as cost.py's: filt FILE ENTRY GREEN_LEFT GREEN_RIGHT N HZ RED_LEFT RED_RIGHT BLUE. Natively run; the
instructions are cost.py's."""
import json, os, re, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))


def arg(name, default):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default


TOOL = arg("--tool", os.path.join(HERE, "../../build/bench/tools/vud-fitaudit/vud-fitaudit"))
BASE = arg("--base", None)
VALUER = arg("--valuer", TOOL)
DATA = arg("--data", os.path.join(HERE, "../../../shared/testdata"))
JOBS = int(arg("-j", "3"))
CACHE = arg("--cache", None)


def fit_args(words):
    f, e, a, b, n, hz, r0, r1, blue = words[1:10]
    return [os.path.join(DATA, f), e, a, b, "filt", n, hz, "--red", r0, r1, "--blue", blue]


def run(tool, args):
    out = subprocess.run([tool] + args, capture_output=True, text=True)
    if out.returncode != 0: return {"error": out.stderr.strip()[-200:]}
    return json.loads(out.stdout.strip().splitlines()[-1])


def start_of(r, hz):
    """The window index where the fit's response starts, from its note (ms from the entry's start)."""
    m = re.search(r"Start of the response (-?[0-9.e+-]+) ms", r["note"])
    dt = r["fc"] / hz
    return round(float(m.group(1)) / 1e3 / dt) - r["first"]


def binary_id(tool):
    st = os.stat(tool)
    return f"{os.path.realpath(tool)} {st.st_size} {st.st_mtime_ns}"


def one(words, cache):
    key = " | ".join([binary_id(TOOL), binary_id(BASE), binary_id(VALUER), " ".join(words)])
    if cache is not None and key in cache: return cache[key]
    new, old = run(TOOL, fit_args(words)), run(BASE, fit_args(words))
    result = {"new": new, "old": old}
    if "error" not in old and all(t > 0 for t in old["tau"]):
        s = start_of(old, float(words[6]))
        result["revalued"] = run(VALUER, fit_args(words) + ["--at", str(s)] + ["%.17g" % t for t in old["tau"]])
    if cache is not None: cache[key] = result
    return result


def verdict(r):
    new, old, re_ = r["new"], r["old"], r.get("revalued", {})
    if "error" in new or "error" in old: return "ERROR"
    ss = new["ss"]
    valued = [v for v in (re_.get("at"), re_.get("settled")) if v is not None and v < 1e299]
    at = re_.get("at") if re_.get("at", 1e300) < 1e299 else min(valued + [old["ss"]])
    settled = min(valued + [old["ss"]])
    if ss > (1 + 1e-9) * at: return "HIGHER"
    if ss < (1 - 1e-6) * settled: return "LOWER"
    return "same"


def main():
    if not BASE: sys.exit(__doc__)
    cases = [l.split("#")[0].split() for l in open(sys.argv[1])]
    cases = [w for w in cases if w and w[0] == "filt"]
    cache = json.load(open(CACHE)) if CACHE and os.path.exists(CACHE) else ({} if CACHE else None)
    with ThreadPoolExecutor(JOBS) as pool:
        results = list(pool.map(lambda w: one(w, cache), cases))
    if CACHE: json.dump(cache, open(CACHE, "w"))
    counts = {}
    for words, r in zip(cases, results):
        v = verdict(r)
        counts[v] = counts.get(v, 0) + 1
        if v == "ERROR":
            print(" ".join(words), "ERROR", r["new"].get("error", ""), r["old"].get("error", ""))
            continue
        new, old, re_ = r["new"], r["old"], r.get("revalued", {})
        said = ("Not converged" in new["note"]) != ("Not converged" in old["note"])
        print(f"{' '.join(words)}: {new['ss']:.12g} / base {old['ss']:.12g} (valued here {re_.get('at', 0):.12g}, "
              f"settled {re_.get('settled', 0):.12g}) = {new['ss'] / re_.get('settled', old['ss']):.10f}; "
              f"{new['end']} / {old['end']}; {new['ms']:.0f} / {old['ms']:.0f} ms {v if v != 'same' else ''}"
              + (" SAID" if said else ""), flush=True)
    print(" ".join(f"{k} {v}" for k, v in sorted(counts.items())))


if __name__ == "__main__":
    main()
