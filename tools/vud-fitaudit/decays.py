#!/usr/bin/python3
"""decays.py DIR: writes the two generated decays of the audit as .samples files (one integer a line, the values
rounded), t in samples from 0, Gaussian noise from numpy's default_rng(seed 114):
  decay_1e5.samples: 150 + 4000 e^(-t/2000) + 3000 e^(-t/2300) - 1500 e^(-t/40000), SD 20, 10^5 samples;
  decay_1e6.samples: -400 + 6000 e^(-t/500) - 2000 e^(-t/9000) + 4000 e^(-t/250000), SD 30, 10^6 samples."""
import os, sys
import numpy as np

out = sys.argv[1] if len(sys.argv) > 1 else "."
rng = np.random.default_rng(114)
t = np.arange(100000, dtype=float)
y = 150 + 4000 * np.exp(-t / 2000) + 3000 * np.exp(-t / 2300) - 1500 * np.exp(-t / 40000) + rng.normal(0, 20, t.size)
np.savetxt(os.path.join(out, "decay_1e5.samples"), np.rint(y), fmt="%d")
t = np.arange(1000000, dtype=float)
y = -400 + 6000 * np.exp(-t / 500) - 2000 * np.exp(-t / 9000) + 4000 * np.exp(-t / 250000) + rng.normal(0, 30, t.size)
np.savetxt(os.path.join(out, "decay_1e6.samples"), np.rint(y), fmt="%d")
