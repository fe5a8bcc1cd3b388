/*
 * Builds a recording in memory by stepping a Hodgkin-Huxley style membrane model through two
 * voltage protocols. MakeSampleRecording sizes the tables, describes each series as stimulus
 * segments and then records the entries in order. RecordEntry takes the stimulus trace from the
 * recording itself, so a series must be set up before its entries are recorded. At each sample the
 * voltage moves the gates, the gates give the current, and the current is filtered and rounded to
 * converter steps. One noise generator runs through all entries, so changing their order or length
 * changes the later samples.
 */
#include "SimulatedCell.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kSampleTime = 50e-6;  // s (20 kHz)
constexpr double kScale = 1e-13;       // A per sample unit
constexpr double kHold = -0.080;       // V
constexpr double kFilterHz = 5000.0;
constexpr int kEntriesPerSeries = 10;

// Membrane and channel parameters, in mV, ms, nS, pA and pF.
constexpr double kGNa = 60.0, kENa = 55.0;
constexpr double kGK = 25.0, kEK = -85.0;
constexpr double kGLeak = 2.0, kELeak = -70.0;
constexpr double kCm = 20.0;       // pF
constexpr double kRs = 5.0;        // MOhm: the transients decay with Rs x Cm = 0.1 ms
constexpr double kNoiseSd = 12.0;  // pA before the filter

double Boltzmann(double v, double half, double slope) { return 1.0 / (1.0 + std::exp(-(v - half) / slope)); }
double Bell(double v, double centre, double width) { return std::exp(-std::pow((v - centre) / width, 2)); }

struct Gates {
  double m, h, n;
  static double MInf(double v) { return Boltzmann(v, -30.0, 6.0); }
  // The negative slope turns the curve round, so h falls as the cell depolarises: about 0.97 at
  // -80 mV and 0.5 at -60 mV.
  static double HInf(double v) { return Boltzmann(v, -60.0, -6.0); }
  static double NInf(double v) { return Boltzmann(v, -10.0, 12.0); }
  static double TauM(double v) { return 0.1 + 0.3 * Bell(v, -40.0, 20.0); }
  static double TauH(double v) { return 0.6 + 5.0 * Bell(v, -70.0, 20.0); }
  static double TauN(double v) { return 1.5 + 6.0 * Bell(v, -30.0, 30.0); }

  static Gates Resting(double v) { return {MInf(v), HInf(v), NInf(v)}; }
  // Moves each gate by the exact solution for a voltage held constant over dtMs, so a gate that
  // starts between 0 and 1 stays there whatever the step size.
  void Step(double v, double dtMs) {
    m += (MInf(v) - m) * (1.0 - std::exp(-dtMs / TauM(v)));
    h += (HInf(v) - h) * (1.0 - std::exp(-dtMs / TauH(v)));
    n += (NInf(v) - n) * (1.0 - std::exp(-dtMs / TauN(v)));
  }
};

// Gaussian noise from a fixed generator (splitmix64 and Box-Muller), so that
// the file does not depend on the standard library's distributions.
class Noise {
 public:
  double Gaussian() {
    // The shift leaves 53 bits, the precision of a double, and the divisor is 2^53. The added half
    // keeps u1 above zero, where the logarithm would be infinite.
    double u1 = (static_cast<double>(Next() >> 11) + 0.5) / 9007199254740992.0;
    double u2 = static_cast<double>(Next() >> 11) / 9007199254740992.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
  }

 private:
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::uint64_t state_ = 20240601;
};

// The converter's reading of a current: the nearest step.
std::int32_t Digitised(double pA) { return static_cast<std::int32_t>(std::lround(pA * 1e-12 / kScale)); }

void SetSegment(StimSegment& seg, double v, double t, double dv = 0.0) {
  seg.V = v;
  seg.T = t;
  seg.DV = dv;
  // A segment with a nonzero increment gets type 1, a constant one type 0.
  seg.type = dv != 0.0 ? 1 : 0;
}

void SetUpSeries(Recording& rec, int s, int firstEntry, const std::string& label, const std::string& comment,
                 const std::vector<StimSegment>& segments) {
  Series& ser = rec.GetSeries(s);
  ser.VHold = kHold;
  ser.Filter = kFilterHz;
  ser.StimInterval = 1.0;
  ser.SampleTime = kSampleTime;
  ser.Gain = kScale;
  ser.SetComment(comment);
  ser.firstEntry = firstEntry;
  ser.entryCount = kEntriesPerSeries;
  ser.channelCount = 1;
  ser.NumAveraged = 1;
  ser.P4Hold = kHold;
  ser.SetMembraneCapacitance(static_cast<float>(kCm * 1e-12));
  ser.itemText = {0, 1, label};
  ser.segments = segments;
}

// Records one entry: the ionic current as samples, leak and transients as
// the leak trace, both through the first-order filter of the amplifier.
void RecordEntry(Recording& rec, int e, double startTime, Noise& noise) {
  const int s = rec.FindSeriesOfEntry(e);
  Entry& entry = rec.GetEntry(e);
  const double total = [&] {
    double t = 0.0;
    for (int k = 0; k < rec.GetSeries(s).GetSegmentCount(); ++k) t += rec.GetSeries(s).segments[k].T;
    return t;
  }();
  entry.AllocChannels(1);
  entry.SetChannelLeakFlag(0, 1);
  entry.SetChannelNumPoints(0, static_cast<int>(total / kSampleTime));
  // Entry 13 is the fourth of the second series, so its time is 20 + 3 x 1 = 23 s.
  entry.time = startTime + (e - rec.GetSeries(s).firstEntry) * rec.GetSeries(s).StimInterval;
  entry.timer = entry.time;

  std::vector<double> stimulus;
  rec.GetStimulusTrace(e, 0, stimulus);
  const double dtMs = kSampleTime * 1000.0;
  // 0.1 ms is two samples, so each sample keeps exp(-0.5), about 61%, of a transient. A 20 mV step
  // starts one of 20 / 5 x 1000 = 4000 pA.
  const double tauCap = kRs * kCm * 1e-3;  // ms
  // The share of the gap to the input that the filter closes per sample: 2 pi x 5000 Hz x 50 us is
  // 1.57, and 1 - exp(-1.57) is about 0.79.
  const double alpha = 1.0 - std::exp(-2.0 * std::numbers::pi * kFilterHz * kSampleTime);
  Gates g = Gates::Resting(kHold * 1000.0);
  // Starting from the holding potential avoids a false transient at sample 0, as both protocols
  // begin there.
  double previousV = kHold * 1000.0;
  double capacitive = 0.0;
  double ionicFiltered = 0.0, leakFiltered = 0.0;
  bool first = true;
  auto samples = entry.ChannelSamples(0);
  auto leak = entry.ChannelLeak(0);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double v = stimulus[i] * 1000.0;  // mV
    // A step charges the membrane through the series resistance.
    capacitive = capacitive * std::exp(-dtMs / tauCap) + (v - previousV) / kRs * 1000.0;
    previousV = v;
    g.Step(v, dtMs);
    // nS times mV gives pA. The first term is negative (inward) below kENa, the second positive
    // (outward) above kEK.
    const double ionic = kGNa * g.m * g.m * g.m * g.h * (v - kENa) + kGK * std::pow(g.n, 4) * (v - kEK);
    const double leakCurrent = kGLeak * (v - kELeak) + capacitive;
    const double noisy = ionic + kNoiseSd * noise.Gaussian();
    // Seeding both filters with their first input avoids a false rise from zero; the updates below
    // then change nothing on that sample.
    if (first) {
      ionicFiltered = noisy;
      leakFiltered = leakCurrent;
      first = false;
    }
    ionicFiltered += alpha * (noisy - ionicFiltered);
    leakFiltered += alpha * (leakCurrent - leakFiltered);
    samples[i] = Digitised(ionicFiltered);
    leak[i] = Digitised(leakFiltered);
  }
}

}  // namespace

Recording MakeSampleRecording() {
  Recording rec;
  rec.AllocTables(2 * kEntriesPerSeries, 2);
  rec.header.SetHeaderText("Simulated whole-cell recording: fast inward and delayed outward currents");
  rec.header.rootText = {0, 0, "Simulated cell"};

  std::vector<StimSegment> steps(3);
  SetSegment(steps[0], kHold, 0.010);
  SetSegment(steps[1], -0.060, 0.030, 0.010);
  SetSegment(steps[2], kHold, 0.020);
  SetUpSeries(rec, 0, 0, "IV", "steps -60..+30 mV from -80 mV", steps);

  std::vector<StimSegment> tails(4);
  SetSegment(tails[0], kHold, 0.010);
  SetSegment(tails[1], 0.020, 0.015);
  SetSegment(tails[2], -0.100, 0.030, 0.010);
  SetSegment(tails[3], kHold, 0.015);
  SetUpSeries(rec, 1, kEntriesPerSeries, "Tails", "tails -100..-10 mV after +20 mV", tails);

  Noise noise;
  // The first series runs from 0 to 9 s and the second from 20 to 29 s, so entry times keep rising
  // across the two.
  for (int e = 0; e < rec.GetEntryCount(); ++e) RecordEntry(rec, e, e < kEntriesPerSeries ? 0.0 : 20.0, noise);
  rec.ApplySeriesScales();
  return rec;
}
