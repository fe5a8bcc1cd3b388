#!/usr/bin/python3
"""first-paint.py [BUILD_DIR]

How long the real program takes to show a long recording, and what it then
holds in memory: starts `vud FILE` without a display (Qt's offscreen
platform, a profile of its own) on a 10^8-sample gap-free ABF 1.83 file that
our make-large-abf writes to /tmp, and watches the process until it goes
idle: the window, its tree and its trace pane have then been painted. The
time from start to the last CPU work is the window's time; the resident
memory then is divided by the samples. The peer in the same run is the load
alone, `vud-dump FILE` (the same load path, with the sum of every sample),
whole process. Each is run RUNS times (default 5), alternately, pinned to
core CORE (default 2); medians are printed.

BUILD_DIR (default build/bench) must hold a Release build (`make bench`).
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SAMPLES = int(os.environ.get("SAMPLES", "100000000"))
RUNS = int(os.environ.get("RUNS", "5"))
CORE = os.environ.get("CORE", "2")
TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")
IDLE = 1.5  # seconds without CPU work that count as idle


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def resident_bytes(pid):
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * PAGE


def first_paint(vud, path, env):
    """Seconds from start to the last CPU work before going idle, and the
    resident bytes then."""
    start = time.monotonic()
    process = subprocess.Popen(["taskset", "-c", CORE, vud, path], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    last_cpu, last_change, resident = 0.0, start, 0
    try:
        while True:
            time.sleep(0.005)
            if process.poll() is not None:
                raise RuntimeError("vud ended before it went idle")
            now = time.monotonic()
            cpu = cpu_seconds(process.pid)
            if cpu != last_cpu:
                last_cpu, last_change = cpu, now
                resident = resident_bytes(process.pid)
            elif now - last_change > IDLE and cpu > 0.1:
                return last_change - start, resident_bytes(process.pid)
    finally:
        process.terminate()
        process.wait()


def dump_seconds(dump, path):
    start = time.monotonic()
    subprocess.run(["taskset", "-c", CORE, dump, path], check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
    vud = os.path.join(build, "app", "vud")
    dump = os.path.join(build, "tools", "vud-dump", "vud-dump")
    make_abf = os.path.join(build, "tools", "make-large-abf", "make-large-abf")
    for tool in (vud, dump, make_abf):
        if not os.access(tool, os.X_OK):
            sys.exit(f"first-paint: {tool} is missing; build with: make bench")
    work = tempfile.mkdtemp(prefix="vud-first-paint.", dir="/tmp")
    try:
        path = os.path.join(work, "gapfree.abf")
        subprocess.run([make_abf, str(SAMPLES), path], check=True)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"))
        # From the page cache, with the file's writing done, after one run
        # of each that is not counted.
        os.sync()
        dump_seconds(dump, path)
        first_paint(vud, path, env)
        painted, loads, residents = [], [], []
        for _ in range(RUNS):
            loads.append(dump_seconds(dump, path))
            seconds, resident = first_paint(vud, path, env)
            painted.append(seconds)
            residents.append(resident)
        with open("/proc/loadavg") as f:
            load = " ".join(f.read().split()[:3])
        print(f"{SAMPLES} samples, load average {load}, pinned to core {CORE}, medians of {RUNS} runs")
        load_s = statistics.median(loads)
        paint_s = statistics.median(painted)
        resident = statistics.median(residents)
        print(f"vud-dump (load and sum): {load_s:.2f} s")
        print(f"vud, window painted:     {paint_s:.2f} s ({paint_s / load_s:.2f}x the load)")
        print(f"vud, resident then:      {resident / 1e6:.0f} MB ({resident / SAMPLES:.2f} bytes per sample)")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
