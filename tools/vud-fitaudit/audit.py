#!/usr/bin/python3
"""audit.py CASES [--tool PATH] [--ref PATH] [--data DIR] [--cache FILE] [-j JOBS]

Runs vud-fitaudit on every case of CASES and the independent reference (fitref.py: numpy/scipy, many starts) on
the same samples, and prints one line per case: the engine's sum of squares over the reference optimum, its time
constants, its note and its time. Not part of the tests: the reference takes seconds to minutes per case.

A line of CASES: FILE ENTRY A B KIND N [TAU]   (FILE relative to --data; '#' starts a comment). KIND as in
vud-fitaudit; multi with N >= 5 gives the reference the optimum of N - 1 as a base (the case of N - 1 is run first).
The reference's results are kept in --cache (by samples, kind, N and TAU); a case whose engine ends below the cached
optimum runs the reference again with the engine's point as one more start; a reference optimum below the engine's
(offset and exponentials) is valued again in extended precision, which it may not survive where its time constants
all but meet."""
import hashlib, json, os, subprocess, sys, tempfile, threading
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))


def arg(name, default):
    if name in sys.argv:
        k = sys.argv.index(name)
        return sys.argv[k + 1]
    return default


TOOL = arg("--tool", os.path.join(HERE, "../../build/bench/tools/vud-fitaudit/vud-fitaudit"))
REF = arg("--ref", os.path.join(HERE, "../../../shared/fitaudit/fitref.py"))
DATA = arg("--data", os.path.join(HERE, "../../../shared/testdata"))
CACHE = arg("--cache", os.path.join(tempfile.gettempdir(), "vud-fitaudit-cache.json"))
JOBS = int(arg("-j", "4"))


def run_engine(case, samples_path):
    f, e, a, b, kind, n, tau = case
    cmd = [TOOL, os.path.join(DATA, f), str(e), str(a), str(b), kind, str(n)]
    if tau is not None: cmd.append(str(tau))
    out = subprocess.run(cmd + ["--samples", samples_path], capture_output=True, text=True)
    if out.returncode != 0: return {"error": out.stderr.strip()}
    return json.loads(out.stdout)


def ref_mode(kind):
    return {"multi": "multi", "cg": "cg", "zs": "zs", "fixed": "fixed", "prod": "prod", "prodfix": "prodfix"}[kind]


def run_ref(case, samples_path, prog, base):
    f, e, a, b, kind, n, tau = case
    cmd = [sys.executable, REF, ref_mode(kind), samples_path]
    if kind in ("multi", "cg", "zs", "fixed"): cmd.append(str(n))
    if kind in ("fixed", "prodfix"): cmd.append(str(tau))
    if base: cmd += ["--base"] + [str(v) for v in base]
    if prog and all(isinstance(v, float) or isinstance(v, int) for v in prog) and all(abs(v) < 1e12 for v in prog):
        cmd += ["--prog"] + [repr(float(v)) for v in prog]
    out = subprocess.run(cmd, capture_output=True, text=True)
    if out.returncode != 0: return {"error": out.stderr.strip()[-300:]}
    return json.loads(out.stdout.strip().splitlines()[-1])


def key_of(case, samples_path):
    f, e, a, b, kind, n, tau = case
    digest = hashlib.sha1(open(samples_path, "rb").read()).hexdigest()[:16]
    return f"{digest} {kind} {n} {tau}"


def extended_value(samples_path, taus, zero_slope=False):
    """The sum of squares of the offset and exponentials of these time constants (samples), its columns
    orthogonalised twice in extended precision: time constants that all but meet give columns that float64 least
    squares tells apart only by amplitudes that cancel, and its residual then loses the digits of the value. With
    zero_slope the amplitudes give the model no slope at the first sample (the last one eliminated)."""
    import numpy as np
    L = np.longdouble
    y = np.loadtxt(samples_path).astype(L)
    t = np.arange(len(y), dtype=L)
    e = [np.exp(-t / L(tau)) for tau in taus]
    if zero_slope: e = [e[j] - (L(taus[-1]) / L(taus[j])) * e[-1] for j in range(len(e) - 1)]
    q = []
    for v in [np.ones_like(t)] + e:
        for _ in range(2):
            for u in q: v = v - (u @ v) * u
        q.append(v / np.sqrt(v @ v))
    r = y.copy()
    for _ in range(2):
        for u in q: r = r - (u @ r) * u
    return float(r @ r)


def revalued(case, samples_path, ours, ref):
    """The reference with its optimum valued again in extended precision where it lies below the engine's
    (sums of exponentials, not the products; the value is never lowered)."""
    kind = case[4]
    if kind not in ("multi", "cg", "fixed", "zs") or "error" in ours or not ref.get("opt") or "tau" not in ref:
        return ref
    if not ours["ss"] > ref["opt"]: return ref
    again = dict(ref)
    again["opt"] = max(ref["opt"], extended_value(samples_path, ref["tau"], kind == "zs"))
    return again


def line(i, case, ours, ref):
    f, e, a, b, kind, n, tau = case
    name = f"{f} {e} {a}-{b} {kind} {n}" + (f" tau {tau:g}" if tau is not None else "")
    if "error" in ours or "error" in ref:
        return f"{name}: ERROR {ours.get('error', '')} {ref.get('error', '')}"
    opt = ref["opt"]
    ratio = ours["ss"] / opt if opt > 0 else float("nan")
    taus = " ".join(f"{v:.4g}" for v in ours["tau"])
    rtaus = " ".join(f"{v:.4g}" for v in ref.get("tau", []))
    flag = "" if ratio <= 1.001 else " <<<"
    return (f"{name}: {ratio:.6f} ({ours['ss']:.6g} vs {opt:.6g}) tau [{taus}] ref [{rtaus}] "
            f"{ours['end']} {ours['ms']:.1f} ms \"{ours['note']}\"{flag}")


def main():
    cases = []
    for text in open(sys.argv[1]):
        words = text.split("#")[0].split()
        if not words: continue
        f, e, a, b, kind, n = words[:6]
        tau = float(words[6]) if len(words) > 6 else None
        cases.append((f, int(e), int(a), int(b), kind, int(n), tau))
    cache = json.load(open(CACHE)) if os.path.exists(CACHE) else {}
    tmp = tempfile.mkdtemp()
    results = {}
    lock = threading.Lock()

    def save():
        with lock:
            json.dump(cache, open(CACHE + ".tmp", "w"))
            os.replace(CACHE + ".tmp", CACHE)

    def one(i):
        case = cases[i]
        samples = os.path.join(tmp, f"s{i}.txt")
        ours = run_engine(case, samples)
        if "error" in ours: return i, ours, {}
        key = key_of(case, samples)
        ref = cache.get(key)
        f, e, a, b, kind, n, tau = case
        base = None
        if kind == "multi" and n >= 5:
            lower = (f, e, a, b, kind, n - 1, tau)
            for j in range(i):
                if cases[j] == lower and j in results and "tau" in results[j][1]:
                    base = [v for v in results[j][1]["tau"]]
        # A reference run again from a lower engine point than the one it last started from: the engine may have
        # found a basin the reference's own starts miss (an older cache entry holds only "withprog").
        started = ref.get("fromss", ref["opt"] if ref.get("withprog") else float("inf")) if ref and "opt" in ref else None
        stale = ref is None or ("opt" in ref and ours["ss"] < min(ref["opt"], started) * (1 - 1e-6))
        if stale:
            ref = run_ref(case, samples, ours.get("tau"), base)
            ref["fromss"] = ours["ss"]
            with lock:
                cache[key] = ref
            save()
        ref = revalued(case, samples, ours, ref)
        print(line(i, case, ours, ref), flush=True)
        return i, ours, ref

    # Cases of N - 1 components come first where a case needs them as its base.
    order = sorted(range(len(cases)), key=lambda i: cases[i][5])
    with ThreadPoolExecutor(JOBS) as pool:
        for n in sorted({c[5] for c in cases}):
            for i, ours, ref in pool.map(one, [i for i in order if cases[i][5] == n]):
                results[i] = (ours, ref)
    save()
    print("--- in the order of the cases")
    for i, case in enumerate(cases):
        print(line(i, case, *results[i]))
    summary(cases, results)


# A note that speaks of the optimum, and one that says the fit is not at a minimum.
OPTIMUM_NOTES = ("the data hold no more than", "the least-squares optimum holds", "it fits only the first points",
                 "they fit only the first points", "the data hold fewer components", "shapes only the last",
                 "shape only the last")


def verdicts(ours, ref):
    """(ratio, false note) of one case: a note about the optimum more than 1e-6 above it, "Not converged" or
    "poor minimum" within 1e-6 of it, or silence more than 0.1 % above it."""
    if "error" in ours or "error" in ref or not ref.get("opt"): return None, None
    ratio = ours["ss"] / ref["opt"]
    note = ours["note"]
    at = ratio <= 1 + 1e-6
    if any(t in note for t in OPTIMUM_NOTES) and not at: return ratio, "speaks of the optimum above it"
    if note.startswith("Not converged") and at: return ratio, "Not converged at the optimum"
    if "poor minimum" in note and at: return ratio, "poor minimum at the optimum"
    if ratio > 1.001 and not note: return ratio, "silent above the optimum"
    return ratio, None


def summary(cases, results):
    print("--- per kind: fits, > 0.1 % above, > 1 % above, false or missing notes, errors")
    kinds = {}
    for i, case in enumerate(cases):
        kind = case[4] if case[4] != "multi" else f"multi {case[5]}"
        k = kinds.setdefault(kind, [0, 0, 0, 0, 0])
        ratio, false = verdicts(*results[i])
        k[0] += 1
        if ratio is None:
            k[4] += 1
            continue
        k[1] += ratio > 1.001
        k[2] += ratio > 1.01
        k[3] += false is not None
        if false: print(f"  {case[0]} {case[1]} {case[2]}-{case[3]} {case[4]} {case[5]} {case[6] or ''}: {false}")
    total = [0] * 5
    for kind in sorted(kinds):
        print(f"{kind:10s} " + " ".join(f"{v:5d}" for v in kinds[kind]))
        total = [a + b for a, b in zip(total, kinds[kind])]
    print(f"{'all':10s} " + " ".join(f"{v:5d}" for v in total))


main()
