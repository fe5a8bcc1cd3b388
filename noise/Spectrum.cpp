#include "noise/Spectrum.h"

#include <algorithm>

#include "core/numerics/FastFourierTransform.h"
#include "core/recording/Recording.h"
#include "core/util/BinaryFile.h"
#include "core/util/FileReplacement.h"

namespace {

constexpr int kLargestLength = 1 << 19;

std::size_t Index(long long i) { return static_cast<std::size_t>(i); }

bool Flagged(const std::vector<std::int32_t>& flags, int e) {
  return e >= 0 && Index(e) < flags.size() && flags[Index(e)] != 0;
}

// Sums the spectra of full segments. Two real segments go through one
// complex transform, one as the real and one as the imaginary part: with
// Z = FFT(a + ib), |A_k|² + |B_k|² = (|Z_k|² + |Z_{N-k}|²) / 2, which is all
// the sum of powers needs, so half the transforms are made.
class SegmentSum {
 public:
  SegmentSum(std::vector<double>& S, int F) : S_(S), F_(F), N_(2 * F), work_(Index(2LL * N_ + 2)) {}

  // One segment of N samples.
  void Add(const double* x) {
    double sum = 0, squares = 0;
    for (int i = 0; i < N_; ++i) {
      sum += x[i];
      squares += x[i] * x[i];
    }
    const double m = sum / N_;
    meanSum_ += m;
    varianceSum_ += squares / N_ - m * m;
    ++segments_;
    // 1-based interleaved complex values: the first of a pair in the real
    // parts, the second in the imaginary parts.
    const int part = pending_ ? 2 : 1;
    for (int i = 0; i < N_; ++i) work_[Index(2LL * i + part)] = x[i] - m;
    pending_ = !pending_;
    if (!pending_) Transform(0.5, true);
  }

  SpectrumAverage Finish() {
    if (pending_) {
      for (int i = 0; i < N_; ++i) work_[Index(2LL * i + 2)] = 0.0;
      Transform(1.0, false);
      pending_ = false;
    }
    SpectrumAverage result;
    result.segments = segments_;
    if (segments_ == 0) return result;
    result.mean = meanSum_ / segments_;
    result.variance = varianceSum_ / segments_;
    // One-sided: every frequency but the Nyquist frequency stands for its
    // negative twin as well, so its power counts twice; the Nyquist term
    // has no twin. The density summed over the bins is then the variance.
    const double factor = 2.0 / (static_cast<double>(segments_) * N_);
    for (double& value : S_) value *= factor;
    S_.back() /= 2.0;
    return result;
  }

 private:
  // X_{k+1} for k = 0..F-1: the zero frequency left out, Nyquist last.
  void Transform(double weight, bool pair) {
    FastFourierTransform(work_.data(), N_, 1);
    for (int k = 0; k < F_; ++k) {
      const double re = work_[Index(2LL * k + 3)];
      const double im = work_[Index(2LL * k + 4)];
      double power = re * re + im * im;
      if (pair) {
        const double mirrorRe = work_[Index(2LL * (N_ - k - 1) + 1)];
        const double mirrorIm = work_[Index(2LL * (N_ - k - 1) + 2)];
        power += mirrorRe * mirrorRe + mirrorIm * mirrorIm;
      }
      S_[Index(k)] += weight * power;
    }
  }

  std::vector<double>& S_;
  int F_;
  int N_;
  std::vector<double> work_;
  int segments_ = 0;
  bool pending_ = false;
  double meanSum_ = 0;
  double varianceSum_ = 0;
};

}  // namespace

bool IsSpectrumLength(int points) {
  return points >= 2 && points <= kLargestLength && (points & (points - 1)) == 0;
}

SpectrumAverage AverageSpectrum(std::vector<double>& S, int F, const Recording& rec, int channel, int first, int last,
                                const std::vector<std::int32_t>& flags, int from, int to, bool concatenate) {
  S.assign(Index(std::max(F, 0)), 0.0);
  if (F < 1) return {};
  if (from > to) std::swap(from, to);
  from = std::max(from, 0);
  const int N = 2 * F;
  SegmentSum sum(S, F);
  std::vector<double> segment(Index(N));
  int filled = 0;
  first = std::max(first, 0);
  last = std::min(last, rec.GetEntryCount() - 1);
  for (int e = first; e <= last; ++e) {
    if (!Flagged(flags, e)) continue;
    const Entry& entry = rec.GetEntry(e);
    const int end = std::min(to, entry.GetNumPoints(channel) - 1);
    const std::int32_t* x = entry.GetData(channel);
    if (!concatenate) filled = 0;
    for (int i = from; i <= end;) {
      const int take = std::min(N - filled, end - i + 1);
      for (int k = 0; k < take; ++k) segment[Index(filled + k)] = x[i + k];
      filled += take;
      i += take;
      if (filled == N) {
        sum.Add(segment.data());
        filled = 0;
      }
    }
  }
  return sum.Finish();
}

int WriteSpectrumText(const std::string& path, const Series& series, double c) {
  const bool withBackground = series.spectrumValue2 >= 1;
  const int F = series.spectrumCount;
  const double dt = series.SampleTime;
  const double df = F > 0 ? series.spectrumValue / F : 0.0;
  return ReplaceFile(path, [&](BinaryFile& file) {
    auto line = [&](double a, double b, double d) {
      WriteDoubleText(a, file);
      WriteDoubleText(b, file);
      if (withBackground) WriteDoubleText(d, file);
      WriteCrLf(file);
    };
    for (int k = 0; k < F; ++k) {
      const double b = Index(k) < series.spectrumArray2.size() ? series.spectrumArray2[Index(k)] : 0.0;
      line((k + 1) * df, series.spectrumArray1[Index(k)] * c * c * dt, b * c * c * dt);
    }
  });
}
