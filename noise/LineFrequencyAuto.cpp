/*
 * Fits line-frequency pick-up entry by entry and subtracts the fitted correction from the stored
 * samples. RemoveLineFrequencyAuto drives the work: it picks the samples to analyse, runs
 * OneSineFit, lets SupportPointFit refine the result for VariationN, and then compares the trace
 * with and without the correction before it stores or discards it. The two fits share one EntryFit
 * per entry, so the lowest measure and a stop request pass from the first to the second. The fits
 * also write to the working sine and the settings, which is how a result becomes the start for
 * later entries and why a rejected fit has to put them back.
 */
#include "noise/LineFrequencyAuto.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include "core/recording/Recording.h"
#include "core/settings/VudSettings.h"
#include "core/util/NumberText.h"
#include "editing/SampleValue.h"
#include "fitting/Simplex.h"
#include "platform/WaitCursor.h"

namespace {

// Higher than the measures reached in practice, so the first evaluation becomes the best. Zero
// would not do, since SineSquaresChange is negative for a sine that helps.
constexpr double kStartBest = 1e300;
// The frequency stage of the one-sine fit takes smaller steps.
constexpr double kFrequencyStepDivisor = 5.0;

std::string Number5(double v) { return ShortNumberText(v, 5); }

// samples[i] -= trunc(correction(i)) over the entry's own points.
template <class Correction>
void SubtractCorrection(Recording& rec, int channel, int e, Correction&& correction) {
  auto samples = rec.GetEntry(e).ChannelSamples(channel);
  // The correction is cut to an integer before it is subtracted: a sample of 100 with a correction
  // of -2.7 becomes 102. Points are counted by this entry, which may be longer or shorter than the
  // one that was fitted.
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = ToSample(static_cast<long double>(samples[i]) - std::trunc(correction(static_cast<int>(i))));
}

// The samples a fit looks at: the stored ones, or stored + leak while leak
// subtraction is off.
const std::int32_t* AnalysedSamples(const Recording& rec, int channel, int e, bool addLeak,
                                    std::vector<std::int32_t>& copy) {
  // The result points either into the recording or into `copy`, so it holds only until that
  // storage changes. The leak is added for the fit alone; the correction is later taken from the
  // stored samples.
  const Entry& entry = rec.GetEntry(e);
  const auto samples = entry.ChannelSamples(channel);
  if (!addLeak || !entry.HasLeak(channel)) return samples.data();
  const auto leak = entry.ChannelLeak(channel);
  copy.assign(samples.begin(), samples.end());
  for (std::size_t i = 0; i < copy.size() && i < leak.size(); ++i)
    copy[i] = ToSample(static_cast<long double>(copy[i]) + leak[i]);
  return copy.data();
}

// The state of one entry's fit.
struct EntryFit {
  const std::int32_t* y = nullptr;
  int n = 0;
  int entry = 0;  // shown 1-based
  double scale = 0.0;
  // Lowest measure over all stages and rounds of this entry. It is not reset between them, so each
  // later stage has to beat what earlier ones reached.
  double best = kStartBest;
  // Ends the fit but keeps its best result, which is then judged as usual; `aborted` ends the
  // whole command without using the result.
  bool stop = false;
  bool aborted = false;
};

// Fits one parameter at a time with a one-dimensional simplex while the other two stay fixed. The
// rounds repeat because a change in one parameter shifts the best value of the others.
class OneSineFit {
 public:
  OneSineFit(EntryFit& fit, LineRemovalMethod method, VudSettings& settings, WorkingSine& working, LineFitIo& io)
      : fit_(fit), method_(method), settings_(settings), working_(working), io_(io) {}

  void Run() {
    for (int k = 0; k < settings_.LineFitRounds; ++k) {
      const double step = settings_.StepSize;
      if (!Stage(working_.sine.phase, step, "phi. entry ", k, true)) return;
      if (!Stage(working_.sine.amplitude, step, "amp. entry ", k, false)) return;
      // Kept in scaled units, not sample units, so that a series with another scale can start from
      // it.
      settings_.LineFitAmplitude = working_.sine.amplitude * fit_.scale;
      // The frequency waits until phase and amplitude have been through one round; with a single
      // round it is not fitted at all.
      if (settings_.LineFitFrequency && k >= 1 &&
          !Stage(working_.sine.frequency, step / kFrequencyStepDivisor, "Freq. entry ", k, false))
        return;
      // An r caught here ends only this fit, whereas one caught inside a stage sets `stop`, which
      // the support-point fit sees as well.
      if (io_.PollKeys() == 'r' || fit_.stop) return;
    }
  }

 private:
  double Measure() const {
    return method_ == LineRemovalMethod::SquaresChange ? SineSquaresChange(fit_.y, fit_.n, working_)
                                                       : SineResidualVariation(fit_.y, fit_.n, working_);
  }

  // One simplex stage over `member`; false when s aborted the command.
  bool Stage(double& member, double step, const char* prefix, int round, bool secondPoll) {
    // The simplex moves x, and `member` refers into the working sine that Measure reads. If no
    // trial beats the best so far, the member returns to its value from before the stage.
    double x = member;
    double kept = x;
    Simplex simplex;
    simplex.Init(step, &x, 1);
    for (int j = 0; j < settings_.LineFitIterations; ++j) {
      if (io_.PollKeys() == 's') {
        fit_.aborted = true;
        return false;
      }
      // Must come before Measure, which would otherwise judge the previous trial.
      member = x;
      const double m = Measure();
      if (m < fit_.best) {
        fit_.best = m;
        kept = x;
        const SineWave& s = working_.sine;
        io_.Progress(prefix + std::to_string(fit_.entry) + "round " + std::to_string(round) + "iter " +
                     std::to_string(j) + "SD " + Number5(m) + "Amp " + Number5(s.amplitude) + "phi " +
                     Number5(s.phase) + "Freq " + Number5(s.frequency));
      }
      simplex.Step(&x, m);
      if (io_.PollKeys() == 'r') fit_.stop = true;
      // An s caught here, after the step, stops the fit and keeps its best, while one caught at
      // the top of the loop aborts the command.
      if (secondPoll && io_.PollKeys() == 's') fit_.stop = true;
      if (fit_.stop) break;
    }
    member = kept;
    return true;
  }

  EntryFit& fit_;
  LineRemovalMethod method_;
  VudSettings& settings_;
  WorkingSine& working_;
  LineFitIo& io_;
};

// Lets the pick-up drift within an entry: N sines at evenly spaced support points each have their
// own phase, amplitude and frequency, and the correction between them is interpolated. Each round
// fits the 2N phases and amplitudes together and then, if wanted, the N frequencies.
class SupportPointFit {
 public:
  SupportPointFit(EntryFit& fit, VudSettings& settings, double dt, LineFitIo& io)
      : fit_(fit), settings_(settings), dt_(dt), io_(io) {}

  // The fitted correction, every support point starting at `start`;
  // nothing useful when aborted.
  SupportSines Run(const SineWave& start) {
    const int N = settings_.SupportPoints;
    support_.frequencies.assign(static_cast<std::size_t>(N), start.frequency);
    support_.pairs.resize(2 * static_cast<std::size_t>(N));
    for (int k = 0; k < N; ++k) {
      // Phase comes first in each pair and amplitude second, the reverse of the field order in
      // SineWave; SupportSines::Sine swaps them back.
      support_.pairs[2 * static_cast<std::size_t>(k)] = start.phase;
      support_.pairs[2 * static_cast<std::size_t>(k) + 1] = start.amplitude;
    }
    std::vector<double> bestPairs = support_.pairs;
    const int rounds = settings_.LineFitRounds;
    for (int k = 0; k < rounds; ++k) {
      // The previous simplex left its next trial point in support_.pairs, so each round has to
      // start again from the best pairs.
      support_.pairs = bestPairs;
      if (!Stage(support_.pairs, k, [&](const std::vector<double>&) { bestPairs = support_.pairs; }, true)) break;
      const bool lastRound = k == rounds - 1;
      if (lastRound) {
        double sum = 0.0;
        // A negative amplitude is the same sine shifted by half a cycle, so signs are dropped
        // before averaging: 40, -60 and 50 average to 50, which a scale of 0.5 turns into 25.
        for (int p = 0; p < N; ++p) sum += std::fabs(bestPairs[2 * static_cast<std::size_t>(p) + 1]);
        settings_.LineFitAmplitude = fit_.scale * sum / N;
      }
      if (!settings_.LineFitFrequency) continue;
      // The best pairs stay fixed here while the frequencies vary. Working on a copy leaves
      // support_ alone until the stage is over, and `frequencies` keeps the old values if nothing
      // better turns up.
      SupportSines trial{bestPairs, support_.frequencies};
      std::vector<double> frequencies = support_.frequencies;
      if (!Stage(trial.frequencies, k, [&](const std::vector<double>& f) { frequencies = f; }, false, &trial)) break;
      support_.frequencies = frequencies;
      if (lastRound)
        settings_.LineFrequency = std::accumulate(frequencies.begin(), frequencies.end(), 0.0) / N;
    }
    support_.pairs = bestPairs;
    return support_;
  }

 private:
  // A simplex over `vector` (the pairs of support_, or the frequencies of
  // `trial`); keep(vector) on every new best. False when s aborted.
  template <class Keep>
  bool Stage(std::vector<double>& vector, int round, Keep&& keep, bool pairs, SupportSines* trial = nullptr) {
    Simplex simplex;
    const int n = static_cast<int>(vector.size());
    simplex.Init(settings_.StepSize, vector.data(), n);
    // `vector` has to be a member of the object measured here, because each step changes the
    // measure only through that shared storage.
    const SupportSines& measured = pairs ? support_ : *trial;
    for (int j = 0; j < settings_.LineFitIterations; ++j) {
      if (io_.PollKeys() == 's') {
        fit_.aborted = true;
        return false;
      }
      const double m = InterpolatedSineVariation(fit_.y, fit_.n, measured, dt_);
      if (m < fit_.best) {
        fit_.best = m;
        keep(vector);
        io_.Progress("entry " + std::to_string(fit_.entry) + "round " + std::to_string(round) + "iter " +
                     std::to_string(j) + "SD " + Number5(m));
      }
      simplex.Step(vector.data(), m);
      if (io_.PollKeys() == 'r') fit_.stop = true;
      if (io_.PollKeys() == 's') fit_.stop = true;
      if (fit_.stop) break;
    }
    return true;
  }

  EntryFit& fit_;
  VudSettings& settings_;
  double dt_;
  LineFitIo& io_;
  SupportSines support_;
};

}  // namespace

double SineSquaresChange(const std::int32_t* y, int n, const WorkingSine& w) {
  const auto residual = [&](int i) { return y[i] - w.sine.At(i, w.dt); };
  const auto trace = [&](int i) { return static_cast<double>(y[i]); };
  // Negative when the sine helps: 1000 samples whose variance falls from 50 to 30 give -20000.
  // Both terms are taken about their own mean, so an offset plays no part.
  return n * (VarianceOf(n, residual) - VarianceOf(n, trace));
}

double SineResidualVariation(const std::int32_t* y, int n, const WorkingSine& w) {
  double variation = 0.0;
  double previous = n > 0 ? y[0] - w.sine.At(0, w.dt) : 0.0;
  for (int i = 1; i < n; ++i) {
    const double r = y[i] - w.sine.At(i, w.dt);
    // Summing the steps between neighbours makes an offset cost nothing and a slow drift little,
    // while a remaining ripple adds up in every cycle. Residuals of 0, 3 and 1 give 3 + 2 = 5.
    variation += std::fabs(r - previous);
    previous = r;
  }
  return variation;
}

SineWave SupportSines::Sine(int k) const {
  const auto p = 2 * static_cast<std::size_t>(k);
  return {pairs[p + 1], pairs[p], frequencies[static_cast<std::size_t>(k)]};
}

double InterpolatedSineAt(int i, int n, const SupportSines& support, double dt, SineWave* used) {
  const int N = support.Count();
  // With fewer than two points there is no interval to interpolate in, so the correction is 0 and
  // cannot beat the plain trace.
  if (N < 2 || n <= 0) return 0.0;
  // Reached when a paired entry is longer than the fitted one; the last support sine then simply
  // runs on.
  if (i >= n) {
    const SineWave last = support.Sine(N - 1);
    if (used) *used = last;
    return last.At(i, dt);
  }
  // For n = 1000, N = 5 and i = 300, f is 1, left is 50 and right is 200, so the sine at 250
  // weighs 0.8 and the one at 500 weighs 0.2. Since i < n, f is at most N − 2 and f + 1 stays
  // valid; the wide type keeps the product from overflowing.
  const int f = static_cast<int>(static_cast<long long>(i) * (N - 1) / n);
  const double left = i - static_cast<double>(n) * f / (N - 1);
  const double right = static_cast<double>(n) * (f + 1) / (N - 1) - i;
  const SineWave a = support.Sine(f);
  const SineWave b = support.Sine(f + 1);
  if (used) *used = b;
  return (b.At(i, dt) * left + a.At(i, dt) * right) / (left + right);
}

// Same measure as SineResidualVariation, so results of the two can be compared; equal support
// sines give the same value apart from rounding.
double InterpolatedSineVariation(const std::int32_t* y, int n, const SupportSines& support, double dt) {
  double variation = 0.0;
  double previous = n > 0 ? y[0] - InterpolatedSineAt(0, n, support, dt) : 0.0;
  for (int i = 1; i < n; ++i) {
    const double r = y[i] - InterpolatedSineAt(i, n, support, dt);
    variation += std::fabs(r - previous);
    previous = r;
  }
  return variation;
}

// An abort returns before `finished` is set, and entries corrected up to then stay corrected.
LineRemovalRun RemoveLineFrequencyAuto(Recording& rec, int channel, const LineRemovalRange& range,
                                      LineRemovalMethod method, VudSettings& settings, WorkingSine& working,
                                      LineFitIo& io) {
  LineRemovalRun run;
  int previousSeries = -1;
  double scale = 0.0;
  std::vector<std::int32_t> copy;
  for (int t = range.first; t <= range.last; ++t) {
    const int s = rec.FindSeriesOfEntry(t);
    // A new series brings its own scale and sample time, so the start values are converted again:
    // an amplitude of 0.5 at a scale of 0.01 is 50 sample units. Within a series the one-sine
    // methods go on from the previous entry's amplitude and frequency; only the phase starts
    // afresh each time.
    if (s > previousSeries) {
      scale = rec.GetSeriesScale(s, channel);
      working.dt = rec.GetSeries(s).SampleTime;
      working.sine.amplitude = scale != 0 ? settings.LineFitAmplitude / scale : 0.0;
      working.sine.frequency = settings.LineFrequency;
    }
    previousSeries = s;
    // What a fit that finds nothing better than the trace must leave as it was.
    const WorkingSine workingBefore = working;
    const double amplitudeBefore = settings.LineFitAmplitude;
    const double frequencyBefore = settings.LineFrequency;
    EntryFit fit;
    fit.y = AnalysedSamples(rec, channel, t, settings.LeakSubtract == 0, copy);
    fit.n = rec.GetEntry(t).GetNumPoints(channel);
    fit.entry = t + 1;
    fit.scale = scale;
    platform::WaitCursor wait;
    working.sine.phase = settings.LineFitPhase;
    const int pair = t + range.pairDelta;
    // A sine of amplitude 0 lets the same function measure the bare trace.
    const WorkingSine none{{0.0, 0.0, 0.0}, working.dt};
    // The measure of the trace as it was, and of the trace less the fit.
    double untouched = 0.0, fitted = 0.0;
    std::function<double(int)> correction;
    SupportSines support;
    if (method == LineRemovalMethod::VariationN) {
      // The support points start from the one sine that fits the entry
      // best: from the settings' start, far from the pick-up, a simplex
      // over 2N parameters restarted with the same relative steps every
      // round does not get there and ends on whatever lowered the measure
      // first. Their fit must then beat that sine. Each entry starts from
      // the settings, as the support points always did.
      working.sine.amplitude = scale != 0 ? settings.LineFitAmplitude / scale : 0.0;
      working.sine.frequency = settings.LineFrequency;
      // Variation is passed instead of `method` so that fit.best is already in the measure that
      // the support points use.
      OneSineFit(fit, LineRemovalMethod::Variation, settings, working, io).Run();
      if (fit.aborted) return run;
      SupportPointFit fitter(fit, settings, working.dt, io);
      support = fitter.Run(working.sine);
      if (fit.aborted) return run;
      untouched = SineResidualVariation(fit.y, fit.n, none);
      fitted = InterpolatedSineVariation(fit.y, fit.n, support, working.dt);
      const int n = fit.n;
      const double dt = working.dt;
      // Each call also writes the sine it used to working.sine, so subtracting the correction
      // updates the working sine as a side effect. n stays that of the fitted entry, even for the
      // paired one.
      correction = [&support, &working, n, dt](int i) {
        return InterpolatedSineAt(i, n, support, dt, &working.sine);
      };
    } else {
      OneSineFit(fit, method, settings, working, io).Run();
      if (fit.aborted) return run;
      correction = [&working](int i) { return working.sine.At(i, working.dt); };
      if (method == LineRemovalMethod::SquaresChange) {
        // Judged on what would be stored, with the sine cut to integers.
        const std::int32_t* y = fit.y;
        untouched = VarianceOf(fit.n, [y](int i) { return static_cast<double>(y[i]); });
        fitted = VarianceOf(fit.n, [y, &correction](int i) { return y[i] - std::trunc(correction(i)); });
      } else {
        untouched = SineResidualVariation(fit.y, fit.n, none);
        fitted = SineResidualVariation(fit.y, fit.n, working);
      }
    }
    // A tie or a NaN counts as no improvement. The `continue` below then skips the paired entry
    // too.
    if (!(fitted < untouched)) {
      working = workingBefore;
      settings.LineFitAmplitude = amplitudeBefore;
      settings.LineFrequency = frequencyBefore;
      run.unchanged.push_back(t);
      continue;
    }
    SubtractCorrection(rec, channel, t, correction);
    // The paired entry gets the same correction, sample for sample, without a fit or a comparison
    // of its own.
    if (range.paired) SubtractCorrection(rec, channel, pair, correction);
  }
  run.finished = true;
  return run;
}

int SeriesHoldingRun(const Recording& rec, const LineRemovalRange& range) {
  // The bounds are tested before any series is looked up. For entries 4 to 6 with a pairDelta of
  // 1, entries 5 to 7 must belong to the series of entry 4 as well.
  if (range.first < 0 || range.last < range.first || range.last >= rec.GetEntryCount()) return -1;
  const int series = rec.FindSeriesOfEntry(range.first);
  const auto inSeries = [&rec, series](int from, int to) {
    if (from < 0 || to >= rec.GetEntryCount()) return false;
    for (int e = from; e <= to; ++e)
      if (rec.FindSeriesOfEntry(e) != series) return false;
    return true;
  };
  if (!inSeries(range.first, range.last)) return -1;
  if (range.paired && !inSeries(range.first + range.pairDelta, range.last + range.pairDelta)) return -1;
  return series;
}

std::string NoBetterFitMessage(const std::vector<int>& entries) {
  const std::string text = EntriesLeftMessage("No fit better than the trace itself was found for ", entries);
  // The settings are mentioned because a rejected fit restores them along with the samples it left
  // alone.
  return text.empty() ? text : text + ", and so were the line-frequency settings.";
}
