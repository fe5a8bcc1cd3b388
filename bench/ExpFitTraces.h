// The traces of the exponential fit benchmarks (bench_expfits and
// one_expfit): exponentials plus a constant, or a product of two, with the
// integer noise of one small congruential generator, on one entry of 10 us
// samples.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "shell/document/VudDoc.h"

namespace bench {

inline void MakeEntry(CVudDoc& doc, int points, double (*shape)(int)) {
  Recording& r = doc.recording;
  r.AllocTables(1, 1);
  Series& series = r.GetSeries(0);
  series.firstEntry = 0;
  series.entryCount = 1;
  series.SampleTime = 1e-5;
  series.Gain = 1e-12;
  std::vector<std::int32_t> samples(static_cast<std::size_t>(points));
  std::uint64_t state = 12345;
  for (int i = 0; i < points; ++i) {
    state = (state * 1103515245u + 12345u) % 2147483648u;
    const int noise = static_cast<int>((state >> 8) % 401) - 200;
    samples[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(shape(i)) + noise;
  }
  r.GetEntry(0).SetChannelData(0, samples);
  r.GetEntry(0).SetChannelScale(0, 1e-12);
}

inline double OneExponential(int i) { return -200 + 5000 * std::exp(-i / 1000.0); }

inline double TwoExponentials(int i) { return -300 + 4000 * std::exp(-i / 3000.0) + 2000 * std::exp(-i / 25000.0); }

inline double ThreeExponentials(int i) {
  return -200 + 3000 * std::exp(-i / 100.0) + 2000 * std::exp(-i / 1000.0) + 1000 * std::exp(-i / 6000.0);
}

inline double FourExponentials(int i) {
  return -200 + 3000 * std::exp(-i / 20.0) + 2000 * std::exp(-i / 150.0) + 1500 * std::exp(-i / 1000.0) +
         1000 * std::exp(-i / 6000.0);
}

// A slow decay to a plateau times a faster one (the shape of a recorded
// capacitive transient on 130618-1-12.abf): tauA 650, tauB 75 samples.
inline double Product(int i) { return -2000 * (1 - 3.5 * std::exp(-i / 650.0)) * (1 + 0.2 * std::exp(-i / 75.0)); }

// Three decays over a long window, one of them slower than 10^6 samples
// would show whole (bench_fit_commands' long decay without its quarter
// noise): what the fits of 10^6 and 10^7 samples take.
inline double LongDecay(int i) {
  return 200.0 + 3000.0 * std::exp(-i / 2000.0) + 1500.0 * std::exp(-i / 20000.0) - 800.0 * std::exp(-i / 200000.0);
}

}  // namespace bench
