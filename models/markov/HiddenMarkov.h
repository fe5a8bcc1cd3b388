// The hidden-Markov view of single-channel traces: the channel's state
// follows the kinetic model's chain sampled at the sample interval, and each
// sample is the state's current plus Gaussian noise of the state's SD. The
// engine computes the scaled forward variables and the log-likelihood of a
// trace, decodes the most probable state of every sample (posterior
// decoding) and fits the model's free parameters by maximum likelihood.
//
//   HiddenMarkov hmm;
//   hmm.SetSingleTrace(&model, -60.0, n, samples, 1e-13, 2e-5);
//   double logL = 0;
//   hmm.CalcAlphaAndLogLikelihood(0, logL, false);
//   std::vector<std::int32_t> levels(n);
//   hmm.IdealizeAll(levels.data(), logL);
//
// Samples are read as 16-bit codes (sample + 32768, limited to 0..65535); a
// trace whose samples reach beyond 16 bits is read through a copy divided by
// a whole divisor that brings them into range (its gain grows by the same
// factor), so that no sample is clipped.
// The forward variables of every sample are kept for the backward pass in
// memory, or in a private temporary file when they would take more than a
// third of the physical memory. One engine serves the whole run; its
// storage grows with the data and is reused. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fitting/FitEnd.h"
#include "models/markov/RowMatrix.h"

class BinaryFile;
class Model;

class HiddenMarkov {
 public:
  static constexpr int kCodes = 65536;
  static constexpr int kCodeOffset = 32768;
  static constexpr int kMaxStates = 100;
  // Forward variables beyond this many bytes are not kept at all.
  static constexpr std::uint64_t kMaxAlphaBytes = std::uint64_t{1} << 32;

  // The passes over the data ask whether to go on every this many samples.
  static constexpr int kSamplesPerPoll = 1 << 14;

  // What the fit reports and asks while it runs; unset members do nothing
  // (the key poll then never stops the fit).
  struct FitHooks {
    // The key held now (27 for Esc), polled before every iteration, between
    // traces and inside a pass once pollSeconds of work have gone by since
    // the last poll (the window takes its events in this call).
    std::function<int()> pollKey;
    // True when the user pressed STOP; asked where the key is polled.
    std::function<bool()> stop;
    // A status text at a position of the analysis pane.
    std::function<void(int x, int y, const std::string& text)> show;
    double pollSeconds = 0.1;
  };

  // How the last fit ended and where.
  struct FitReport {
    FitEnd end = FitEnd::Converged;
    int iterations = 0;
    // Passes over the data (each a forward and a backward pass).
    int evaluations = 0;
    double logLikelihood = 0.0;
    // How much higher the log-likelihood lies at the maximum by the last
    // measured curvature (NaN where none was measured or it was not that
    // of a maximum).
    double remainingGain = std::numeric_limits<double>::quiet_NaN();
    // The fit-flagged parameters: their indices in A and fitted values.
    std::vector<int> indices;
    std::vector<double> values;
  };

  HiddenMarkov();
  ~HiddenMarkov();
  HiddenMarkov(const HiddenMarkov&) = delete;
  HiddenMarkov& operator=(const HiddenMarkov&) = delete;

  // NT traces: voltages[i] (mV), nData[i] samples at data[i], gain[i]
  // (A per sample unit), one sample interval dt (s). The traces are not
  // copied. False after an "Alert" box naming the first bad argument, or
  // when Init fails.
  bool SetData(Model* model, int nt, const double* voltages, const int* nData, const std::int32_t* const* data,
               const double* gain, double dt);
  // The same for one trace, without messages.
  bool SetSingleTrace(Model* model, double voltage, int count, const std::int32_t* samples, double gain, double dt);
  bool Init();
  bool IsDataSet() const { return dataSet_; }

  // The forward pass of one trace. With `store` the forward variables of
  // every sample are kept for Idealize. False on failure (with a message
  // where the user can act on it).
  bool CalcAlphaAndLogLikelihood(int trace, double& likelihood, bool store);
  bool TotalLogLikelihood(double& total, bool store);

  // Writes `values` in order into the model's fit-flagged parameters.
  void SetFreeParameters(const double* values);
  // The Gaussian density of `state` at a sample code of the trace (1/pA:
  // log-likelihoods are in the units of currents in pA, which a user can
  // compare between recordings of any gain).
  double Emission(int trace, int state, int code) const;

  // Posterior decoding: levels[t] = the current (in sample units, truncated
  // toward zero) of the state most probable at sample t given the whole trace.
  bool Idealize(int trace, std::int32_t* levels, double& logLikelihood);
  // Every trace into consecutive stretches of `levels`; the log-likelihoods add.
  bool IdealizeAll(std::int32_t* levels, double& logLikelihood);

  // The samples decoded by the last IdealizeAll, and how many of them lie
  // farther than kNearSDs of every state's SD from that state's current.
  // When most samples do, the model's levels do not describe the data (a
  // current typed in amperes where pA are read, say) and the decoding is a
  // guess between levels far from the data.
  static constexpr double kNearSDs = 5.0;
  struct LevelCheck {
    long long far = 0;
    long long total = 0;
  };
  const LevelCheck& LastLevelCheck() const { return levelCheck_; }

  // Maximises the likelihood over the model's fit-flagged parameters by a
  // quasi-Newton descent (BFGS) on the logarithms of their magnitudes, so
  // that none changes its sign; a parameter that starts at 0 moves as it
  // is. Each step takes the likelihood and its gradient from one forward
  // and one backward pass over every trace. `step` is the largest change of
  // a logarithm in the first step. The fit ends at the maximum (where the
  // curvature measured from the gradient predicts a rise of the
  // log-likelihood below 1e-4), after maxIterations steps, at Esc or STOP,
  // or where no step gains short of the maximum. The best values stay in
  // the model; LastFit() tells how it ended.
  bool Fit(int maxIterations, double step, double& logLikelihood, const FitHooks& hooks);
  const FitReport& LastFit() const { return fitReport_; }

  // The log-likelihood of all traces at the model's parameters, and its
  // derivative with respect to each fit-flagged parameter (in the order of
  // the flags). False when a trace cannot be evaluated.
  bool LogLikelihoodGradient(double& logLikelihood, std::vector<double>& gradient);

  // Forward variables are kept in memory while they need at most this many
  // bytes (default: a third of the physical memory). Takes effect at the
  // next data setup.
  void SetMemoryLimit(std::uint64_t bytes) { memoryLimit_ = bytes; }
  bool AlphaInMemory() const { return alphaInMemory_; }
  bool MemoryError() const { return memoryError_; }
  const std::string& WorkFilePath() const { return workFile_; }
  int NStates() const { return n_; }

 private:
  struct Trace {
    double voltage = 0.0;
    int count = 0;
    const std::int32_t* samples = nullptr;
    double gain = 0.0;  // A per unit of `samples`
    int divisor = 1;    // the caller's samples per unit of `samples`
    std::vector<std::int32_t> reduced;
  };
  // The current (pA) of a sample code of the trace.
  static double CodeCurrent(const Trace& trace, int code) { return (code - kCodeOffset) * trace.gain * 1e12; }
  // Gives each trace the divisor and copy its samples need to fit 16 bits.
  void FitTracesTo16Bits();

  void Allocate();
  // Doubles from one stored column to the next (n rounded up to even).
  std::size_t AlphaStride() const { return static_cast<std::size_t>((n_ + 1) & ~1); }
  bool PrepareModel(int trace);
  void BuildEmissionTable(const Trace& trace);
  // Scaled densities of every state at one code, and the log of the scale.
  double ScaledEmissions(const Trace& trace, int code, double* out) const;
  bool Forward(const Trace& trace, bool store, BinaryFile* file, double& likelihood);

  // The derivatives of a trace's log-likelihood with respect to what the
  // model gives it at its voltage: the one-step matrix (dP[s][u]), the start
  // occupancies and each state's mean and SD (pA).
  struct Sensitivity {
    double voltage = 0.0;
    RowMatrix<double> dP;
    std::vector<double> dStart, dMean, dSd;
  };
  // One forward pass that keeps the forward variables and one backward pass
  // that sums the expected transitions and occupancies.
  bool TraceSensitivity(int trace, double& likelihood, Sensitivity& out);
  // The fit's objective and its gradient at the free parameters x: minus
  // the log-likelihood; false when a trace cannot be evaluated or the user
  // stopped (userEnds, asked between traces, or the pass poll: `stopped`).
  bool ObjectiveAndGradient(const std::vector<double>& x, double& value, std::vector<double>& gradient,
                            const std::function<bool()>& userEnds, bool& stopped);
  bool ReadColumn(BinaryFile* file, int t, double* column);
  bool StateLevels(double gain, std::vector<std::int32_t>& levels) const;
  // Samples of the trace farther than kNearSDs SDs from every state's current.
  long long SamplesFarFromLevels(const Trace& trace) const;

  Model* model_ = nullptr;
  bool dataSet_ = false;
  bool alphaInMemory_ = true;
  std::string workFile_;
  bool memoryError_ = false;
  bool workFileCreated_ = false;
  double dt_ = 2e-5;
  std::vector<Trace> traces_;
  int maxPoints_ = 0;
  int n_ = 0;
  std::uint64_t memoryLimit_ = 0;

  // Per state (pA).
  std::vector<double> mean_;
  std::vector<double> sd_;
  std::vector<double> logNorm_;  // ln(1 / (sqrt(2 pi) sd))
  // P[s][u]: probability of state u one sample after state s.
  RowMatrix<double> P_;
  RowMatrix<double> groupP_;
  std::vector<double> start_;
  // Forward variables of the stored pass, sample-major (t * stride + i),
  // each column scaled by a positive factor of its own.
  std::vector<double> alpha_;
  std::uint64_t alphaCapacity_ = 0;
  // Scaled densities for codes lo .. hi of the current trace, code-major,
  // and ln of each code's scale.
  std::vector<double> table_;
  std::vector<double> tableLogScale_;
  int tableLo_ = 0;
  int tableHi_ = -1;
  bool tableValid_ = false;
  // c[t]: the growth of the forward variables at sample t + 1 under the
  // scaled densities; c[N-1] = 1.
  std::vector<double> c_;
  // Columns chunkFirst_ .. chunkFirst_ + chunkColumns_ - 1 of the work file.
  std::vector<double> chunk_;
  int chunkFirst_ = 0;
  int chunkColumns_ = 0;
  LevelCheck levelCheck_;
  FitReport fitReport_;
  // Asked by the passes every kSamplesPerPoll samples while a fit runs
  // (empty otherwise): true ends the pass as stopped by the user.
  std::function<bool()> interrupted_;
  bool passStopped_ = false;
};

// What a fit gives the user: the log-likelihood, the iterations, how it
// ended, the fitted parameters and the model's rates at the voltage (mV).
std::string HiddenMarkovFitText(const HiddenMarkov::FitReport& report, Model& model, double voltage);

// The warning for idealised data that mostly lie far from every level of
// the model; empty when at least half of the samples lie near a level.
std::string LevelMismatchWarning(const HiddenMarkov::LevelCheck& check);
