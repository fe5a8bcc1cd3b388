/*
 * Computes how likely recorded traces are under a Markov model with Gaussian noise in each state,
 * and turns each trace into the levels of its most probable states. SetData or SetSingleTrace must
 * come first; they keep pointers to the model and samples and size the arrays. For one trace,
 * PrepareModel sets the matrix, start occupancies and levels, BuildEmissionTable tabulates the
 * densities by sample code, and the forward pass yields the log-likelihood and the ratios c_.
 * Idealize then walks backwards over the stored forward columns, in memory or in a work file, with
 * the same matrix, table and ratios, so no other trace may be prepared in between.
 */
#include "models/markov/HiddenMarkov.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/util/BinaryFile.h"
#include "core/util/NumberText.h"
#include "fitting/CurveValue.h"
#include "models/markov/WorkFileColumns.h"
#include "models/model/Model.h"
#include "platform/MessageBoxes.h"
#include "platform/System.h"
#include "platform/WaitCursor.h"

namespace {

constexpr double kLogSqrtTwoPi = 0.91893853320467274178;  // ln sqrt(2 pi)
// The forward variables are renormalised at least every this many samples,
// and sooner when their sum falls below kRenormaliseBelow: the division
// then stays off the recursion's critical path.
constexpr int kRenormaliseEvery = 8;
constexpr double kRenormaliseBelow = 1e-150;
// Columns of forward variables moved to or from the work file at once.
constexpr int kFileChunkColumns = 4096;

// pA over amperes per unit rarely divide exactly in binary (-5 pA at 1e-13 A
// per unit gives -49.99999999999999): a quotient within rounding of a whole
// number is that number, so that truncation does not take it one unit off.
double WholeWithinRounding(double q) {
  const double whole = std::round(q);
  // The tolerance grows with the quotient: 1e-9 up to a size of 1, and 5e-6 at 5000.
  return std::fabs(q - whole) <= 1e-9 * std::max(1.0, std::fabs(q)) ? whole : q;
}

int SampleCode(std::int32_t y) {
  // The sum is formed in 64 bits because the offset could overflow a large 32-bit sample. Samples
  // outside the code range land on the first or last code.
  const std::int64_t code = static_cast<std::int64_t>(y) + HiddenMarkov::kCodeOffset;
  return static_cast<int>(std::clamp<std::int64_t>(code, 0, HiddenMarkov::kCodes - 1));
}

// The forward pass over the codes of one trace for N states (N = 0: any
// n). a holds the start vector (sum 1) and ends with the last variables.
// The first sample's density counts like every other's: the variables of
// sample 0 are the start vector times its densities. c[t] = s(t+1) / s(t),
// s being the sum of the unnormalised forward variables of the scaled
// densities; the sink receives the variables of every sample (scaled by a
// positive factor of their own). `interrupted` is asked every
// kSamplesPerPoll samples. Returns the log-likelihood: the sum of the
// logarithms of the sums and of the densities' log scales, or NaN when the
// trace cannot occur under the model or the pass was interrupted.
template <int N, class Sink>
double ForwardPass(int n, int count, const std::int32_t* samples, const double* const* P, const double* table,
                   const double* logScale, int lo, double* a, double* c, Sink& sink,
                   const std::function<bool()>& interrupted) {
  constexpr int kMax = HiddenMarkov::kMaxStates;
  const int m = N > 0 ? N : n;
  const std::size_t um = static_cast<std::size_t>(m);
  // A local copy of the matrix lets the compiler keep small ones in registers.
  double local[N > 0 ? N : 1][N > 0 ? N : 1];
  const double* rows[kMax];
  for (int j = 0; j < m; ++j) {
    if constexpr (N > 0) {
      for (int i = 0; i < N; ++i) local[j][i] = P[j][i];
      rows[j] = local[j];
    } else {
      rows[j] = P[j];
    }
  }
  double bufferA[kMax], bufferB[kMax], tmp[kMax];
  double* cur = bufferA;
  double* next = bufferB;
  // The table begins at code lo, not at 0, so lo is subtracted before a row of m densities is
  // picked.
  const std::size_t code0 = static_cast<std::size_t>(SampleCode(samples[0]) - lo);
  double s0 = 0.0;
  for (int i = 0; i < m; ++i) {
    cur[i] = a[i] * table[code0 * um + static_cast<std::size_t>(i)];
    s0 += cur[i];
  }
  // Written as a negation so that a NaN sum is refused as well as zero.
  if (!(s0 > 0.0) || !std::isfinite(s0)) return std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < m; ++i) cur[i] /= s0;
  sink(0, cur, 1.0);
  double sPrev = 1.0;
  double logSum = std::log(s0);
  // The table holds densities divided by the largest of their code. Adding the logarithm of that
  // divisor for each sample restores the true likelihood.
  double logScales = logScale[code0];
  int sinceNorm = 0;
  for (int t = 0; t + 1 < count; ++t) {
    // The mask picks the last index of each block of kSamplesPerPoll, which works only while that
    // constant is a power of two.
    if ((t & (HiddenMarkov::kSamplesPerPoll - 1)) == HiddenMarkov::kSamplesPerPoll - 1 && interrupted &&
        interrupted())
      return std::numeric_limits<double>::quiet_NaN();
    const std::size_t code = static_cast<std::size_t>(SampleCode(samples[t + 1]) - lo);
    const double* e = table + code * um;
    logScales += logScale[code];
    // The product of the row vector cur with the matrix is built up one matrix row at a time, so
    // the inner loop runs over neighbouring values.
    for (int i = 0; i < m; ++i) tmp[i] = cur[0] * rows[0][i];
    for (int j = 1; j < m; ++j) {
      const double aj = cur[j];
      const double* row = rows[j];
      for (int i = 0; i < m; ++i) tmp[i] += aj * row[i];
    }
    double s = 0.0;
    for (int i = 0; i < m; ++i) {
      next[i] = e[i] * tmp[i];
      s += next[i];
    }
    if (!(s > 0.0) || !std::isfinite(s)) return std::numeric_limits<double>::quiet_NaN();
    // Between renormalisations cur still carries the sum of the step before, and dividing by sPrev
    // removes it. If the sums after a renormalisation are 0.5 and then 0.2, the ratios are 0.5 and
    // 0.4.
    c[t] = s / sPrev;
    std::swap(cur, next);
    sink(t + 1, cur, s);
    // The ratios since the last renormalisation multiply to s, so a single logarithm covers up to
    // eight samples. In the example of 0.5 and 0.4 the product is 0.2, the current sum.
    if (++sinceNorm == kRenormaliseEvery || s < kRenormaliseBelow) {
      logSum += std::log(s);
      const double inverse = 1.0 / s;
      for (int i = 0; i < m; ++i) cur[i] *= inverse;
      sPrev = 1.0;
      sinceNorm = 0;
    } else {
      sPrev = s;
    }
  }
  // Adds the steps after the last renormalisation. When the loop ended on one, or the trace has a
  // single sample, there is nothing left to add.
  if (sinceNorm > 0) logSum += std::log(sPrev);
  std::copy_n(cur, um, a);
  return logSum + logScales;
}

// Turns the run-time number of states into a compile-time one for 2 to 8 states, so that the inner
// loops have fixed lengths. Other sizes take the general version, which gives the same result.
template <class Sink>
double RunForwardPass(int n, int count, const std::int32_t* samples, const double* const* P, const double* table,
                      const double* logScale, int lo, double* a, double* c, Sink& sink,
                      const std::function<bool()>& interrupted) {
  switch (n) {
    case 2: return ForwardPass<2>(n, count, samples, P, table, logScale, lo, a, c, sink, interrupted);
    case 3: return ForwardPass<3>(n, count, samples, P, table, logScale, lo, a, c, sink, interrupted);
    case 4: return ForwardPass<4>(n, count, samples, P, table, logScale, lo, a, c, sink, interrupted);
    case 5: return ForwardPass<5>(n, count, samples, P, table, logScale, lo, a, c, sink, interrupted);
    case 6: return ForwardPass<6>(n, count, samples, P, table, logScale, lo, a, c, sink, interrupted);
    case 7: return ForwardPass<7>(n, count, samples, P, table, logScale, lo, a, c, sink, interrupted);
    case 8: return ForwardPass<8>(n, count, samples, P, table, logScale, lo, a, c, sink, interrupted);
    default: return ForwardPass<0>(n, count, samples, P, table, logScale, lo, a, c, sink, interrupted);
  }
}

struct NoSink {
  void operator()(int, const double*, double) const {}
};

// Columns into the in-memory store, `stride` (even) doubles apart. The
// store is written once and read back much later, so the stores bypass the
// cache: that halves the memory traffic, which bounds this pass.
struct MemorySink {
  double* store;
  std::size_t n;
  std::size_t stride;
  void operator()(int t, const double* v, double) const {
    double* out = store + static_cast<std::size_t>(t) * stride;
#if defined(__SSE2__)
    // The streaming store needs an address divisible by 16. An even stride keeps every column
    // aligned if the store itself is: a stride of 6 puts columns 48 bytes apart. The last value of
    // an odd number of states is stored the ordinary way.
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) _mm_stream_pd(out + i, _mm_loadu_pd(v + i));
    if (i < n) out[i] = v[i];
#else
    std::memcpy(out, v, n * sizeof(double));
#endif
  }
  ~MemorySink() {
#if defined(__SSE2__)
    // Streaming stores are weakly ordered; the fence completes them before any store that follows
    // the pass.
    _mm_sfence();
#endif
  }
};

// Normalised columns appended to the work file in chunks.
struct FileSink {
  BinaryFile* file;
  std::size_t n;
  std::vector<double> buffer;
  void operator()(int, const double* v, double) {
    buffer.insert(buffer.end(), v, v + n);
    if (buffer.size() >= static_cast<std::size_t>(kFileChunkColumns) * n) Flush();
  }
  // The last, partly filled chunk reaches the file only through this call, so the owner must make
  // it after the pass. With five states a full chunk is 4096 x 5 doubles, or 163840 bytes.
  void Flush() {
    if (!buffer.empty()) file->Write(buffer.data(), buffer.size() * sizeof(double));
    buffer.clear();
  }
};

// A third of the physical memory may hold forward columns, for example 2 GB of 6 GB. When the size
// is unknown, only the fixed upper limit applies.
std::uint64_t DefaultMemoryLimit() {
  const std::uint64_t physical = platform::PhysicalMemoryBytes();
  return physical > 0 ? physical / 3 : HiddenMarkov::kMaxAlphaBytes;
}

}  // namespace

HiddenMarkov::HiddenMarkov() : memoryLimit_(DefaultMemoryLimit()) {
  mean_.assign(kMaxStates, 0.0);
  sd_.assign(kMaxStates, 0.0);
}

HiddenMarkov::~HiddenMarkov() {
  if (workFileCreated_ && !workFile_.empty()) std::remove(workFile_.c_str());
}

// The model and the samples are not copied, so the caller must keep them alive while this object
// uses them. The ready flag is cleared first, so a refused call also ends the use of the previous
// data. A null voltages pointer means 0 for every trace.
bool HiddenMarkov::SetData(Model* model, int nt, const double* voltages, const int* nData,
                           const std::int32_t* const* data, const double* gain, double dt) {
  dataSet_ = false;
  auto refuse = [](const char* text) {
    AlertBox(text);
    return false;
  };
  if (!model) return refuse("!pointerM");
  if (!nData) return refuse("NData==NULL");
  if (nt < 1) return refuse("NT<1");
  for (int i = 0; i < nt; ++i)
    if (nData[i] < 1) return refuse("NData[i]<1");
  if (!data) return refuse("data == NULL");
  for (int i = 0; i < nt; ++i)
    if (!data[i]) return refuse("data[i]==NULL");
  if (!gain) return refuse("gain == NULL");
  if (model->NStates() < 1) return refuse("pointerM->NStates()<1");
  model_ = model;
  traces_.assign(static_cast<std::size_t>(nt), Trace{});
  maxPoints_ = 0;
  for (int i = 0; i < nt; ++i) {
    traces_[static_cast<std::size_t>(i)] = {voltages ? voltages[i] : 0.0, nData[i], data[i], gain[i]};
    maxPoints_ = std::max(maxPoints_, nData[i]);
  }
  dt_ = dt;
  FitTracesTo16Bits();
  dataSet_ = Init();
  return dataSet_;
}

// Traces whose samples exceed the code range are divided by a whole number, the others are left
// alone. The divisor is rounded up so that the largest sample fits: if kLargest were 32767, a
// largest sample of 100000 would give 4 and become 25000.
void HiddenMarkov::FitTracesTo16Bits() {
  constexpr std::int64_t kLargest = kCodes - 1 - kCodeOffset;
  for (Trace& trace : traces_) {
    std::int64_t largest = 0;
    // Widening before abs matters for the most negative 32-bit value, whose magnitude does not fit
    // in 32 bits.
    for (int t = 0; t < trace.count; ++t) largest = std::max(largest, std::abs(static_cast<std::int64_t>(trace.samples[t])));
    if (largest <= kLargest) continue;
    const std::int64_t divisor = (largest + kLargest - 1) / kLargest;
    trace.reduced.resize(static_cast<std::size_t>(trace.count));
    for (int t = 0; t < trace.count; ++t)
      trace.reduced[static_cast<std::size_t>(t)] = static_cast<std::int32_t>(
          std::llround(static_cast<double>(trace.samples[t]) / static_cast<double>(divisor)));
    // The samples now live in the trace's own vector, so a copied Trace would still point into the
    // buffer of the one it came from.
    trace.samples = trace.reduced.data();
    trace.divisor = static_cast<int>(divisor);
    // The gain grows by the same factor, so a sample times the gain stays the same current apart
    // from rounding. Idealize needs the divisor to get back to the caller's units.
    trace.gain *= static_cast<double>(divisor);
  }
}

// Takes the same path as SetData for one trace, but refuses unusable arguments without a message.
bool HiddenMarkov::SetSingleTrace(Model* model, double voltage, int count, const std::int32_t* samples, double gain,
                                  double dt) {
  dataSet_ = false;
  if (!model || count < 1 || !samples || model->NStates() < 1) return false;
  model_ = model;
  traces_.assign(1, Trace{voltage, count, samples, gain});
  maxPoints_ = count;
  dt_ = dt;
  FitTracesTo16Bits();
  dataSet_ = Init();
  return dataSet_;
}

bool HiddenMarkov::Init() {
  if (!model_ || traces_.empty() || maxPoints_ <= 0 || model_->NStates() < 1) return false;
  n_ = std::min(model_->NStates(), kMaxStates);
  Allocate();
  // The ratios are sized for the longest trace and the vector does not shrink, so later data sets
  // can reuse it.
  c_.resize(std::max(c_.size(), static_cast<std::size_t>(maxPoints_)));
  return true;
}

// Sizes the store for the longest trace, since only one trace's columns are kept at a time. A
// million points with a stride of 6 need 48 MB.
void HiddenMarkov::Allocate() {
  P_.Resize(n_, n_);
  start_.assign(static_cast<std::size_t>(n_), 0.0);
  const std::uint64_t bytes = static_cast<std::uint64_t>(maxPoints_) * AlphaStride() * 8u;
  memoryError_ = false;
  // Beyond the fixed limit only the storing passes are blocked, through memoryError_. Init still
  // succeeds, and the likelihood can be computed without storing.
  if (bytes > kMaxAlphaBytes) {
    AlertBox("ERROR : >4 GB requested: ERROR");
    memoryError_ = true;
    alpha_ = {};
    alphaCapacity_ = 0;
    return;
  }
  if (bytes <= memoryLimit_) {
    alphaInMemory_ = true;
    const std::uint64_t values = bytes / 8u;
    // A store that is large enough is kept with its old contents; each storing pass overwrites the
    // columns of its own trace before they are read.
    if (values > alphaCapacity_) {
      alpha_.assign(static_cast<std::size_t>(values), 0.0);
      alphaCapacity_ = values;
    }
    return;
  }
  // Too large for the memory limit but within the fixed one: storing passes write their columns to
  // a work file instead.
  AlertBox("too much");
  MessageBoxDouble(static_cast<double>(bytes), "bytes");
  alphaInMemory_ = false;
  alpha_ = {};
  alphaCapacity_ = 0;
}

// The model at the trace's voltage: the one-step matrix over states (the
// chain of the groups spread over their members by the members' fractions),
// the start occupancies and each state's mean and SD.
bool HiddenMarkov::PrepareModel(int trace) {
  Model& m = *model_;
  const Trace& tr = traces_[static_cast<std::size_t>(trace)];
  // This moves the caller's model to the trace's voltage and leaves it there. A model with fewer
  // than two states is refused here, although SetData accepts it.
  if (!m.SetVoltage(tr.voltage, true) || m.NStates() < 2) return false;
  n_ = std::min(m.NStates(), kMaxStates);
  const int groups = m.NGroups();
  groupP_.Resize(groups, groups);
  if (!m.GroupProbabilitiesAt(dt_, groupP_.RowPointers())) return false;
  std::vector<int> groupOf(static_cast<std::size_t>(n_), 0);
  std::vector<double> fraction(static_cast<std::size_t>(n_), 0.0);
  for (int g = 0; g < groups; ++g) {
    const FastEquilibriumGroup& group = m.Group(g);
    for (int k = 0; k < group.memberCount; ++k) {
      const int s = group.members[static_cast<std::size_t>(k)];
      // The number of states is capped at kMaxStates, so a member beyond the cap has no place in
      // the arrays.
      if (s < 0 || s >= n_) continue;
      groupOf[static_cast<std::size_t>(s)] = g;
      fraction[static_cast<std::size_t>(s)] = group.fractions[static_cast<std::size_t>(k)];
    }
  }
  P_.Resize(n_, n_);
  // The chance of entering a group is shared among its members, and all members of the group being
  // left have the same row. A group step of 0.2 into members with fractions 0.75 and 0.25 gives
  // 0.15 and 0.05.
  for (int s = 0; s < n_; ++s)
    for (int u = 0; u < n_; ++u)
      P_[s][u] = groupP_[groupOf[static_cast<std::size_t>(s)]][groupOf[static_cast<std::size_t>(u)]] *
                 fraction[static_cast<std::size_t>(u)];
  logNorm_.assign(static_cast<std::size_t>(n_), 0.0);
  for (int i = 0; i < n_; ++i) {
    ModelState state;
    if (!m.GetState(i, state)) {
      AlertBox("could not get state in HHM");
      return false;
    }
    mean_[static_cast<std::size_t>(i)] = state.currentValue;
    sd_[static_cast<std::size_t>(i)] = state.sigmaValue;
    // The densities divide by the SD, so zero cannot be used; the negated comparison also catches
    // NaN.
    if (!(sd_[static_cast<std::size_t>(i)] > 0.0) || !std::isfinite(sd_[static_cast<std::size_t>(i)])) {
      AlertBox("The noise SD (sigma) of state " + std::to_string(i) + " must be above 0");
      return false;
    }
    std::string fault = LevelUnitFault(i, state.label, "current", state.currentValue);
    if (fault.empty()) fault = LevelUnitFault(i, state.label, "noise SD", state.sigmaValue);
    if (!fault.empty()) {
      AlertBox(fault);
      return false;
    }
    // The logarithm of the normal density's factor, 1 / (SD sqrt(2 pi)), is the same for every
    // sample, so it is worked out once per state.
    logNorm_[static_cast<std::size_t>(i)] = -kLogSqrtTwoPi - std::log(sd_[static_cast<std::size_t>(i)]);
  }
  // The steady state is asked for with room for all states of the model, and only then cut to the
  // n_ states used here.
  start_.assign(static_cast<std::size_t>(m.NStates()), 0.0);
  double current = 0.0;
  m.GetSteadyState(current, start_.data(), nullptr);
  start_.resize(static_cast<std::size_t>(n_));
  return true;
}

// Writes each state's density relative to the largest and returns the logarithm of that largest
// one. Log densities of -800 and -805 would both underflow to 0 if taken directly; here they
// become 1 and about 0.0067, with -800 returned.
double HiddenMarkov::ScaledEmissions(const Trace& trace, int code, double* out) const {
  const double x = CodeCurrent(trace, code);
  double top = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < n_; ++i) {
    const double z = (x - mean_[static_cast<std::size_t>(i)]) / sd_[static_cast<std::size_t>(i)];
    out[i] = -0.5 * z * z + logNorm_[static_cast<std::size_t>(i)];
    top = std::max(top, out[i]);
  }
  for (int i = 0; i < n_; ++i) out[i] = std::exp(out[i] - top);
  return top;
}

// Densities relative to the largest one of their code, so that no code
// underflows to all zeros however far it lies from every level; the
// logarithm of each code's scale goes back into the likelihood.
void HiddenMarkov::BuildEmissionTable(const Trace& trace) {
  // Only codes between the trace's smallest and largest are tabulated, one row of n_ values each.
  // Codes 100 to 299 with five states give 200 rows and 1000 values, however long the trace is.
  int lo = kCodes, hi = -1;
  for (int t = 0; t < trace.count; ++t) {
    const int code = SampleCode(trace.samples[t]);
    lo = std::min(lo, code);
    hi = std::max(hi, code);
  }
  if (hi < lo) lo = hi = kCodeOffset;
  tableLo_ = lo;
  tableHi_ = hi;
  const std::size_t codes = static_cast<std::size_t>(hi - lo + 1);
  table_.resize(codes * static_cast<std::size_t>(n_));
  tableLogScale_.resize(codes);
  for (std::size_t k = 0; k < codes; ++k)
    tableLogScale_[k] = ScaledEmissions(trace, lo + static_cast<int>(k), &table_[k * static_cast<std::size_t>(n_)]);
  tableValid_ = true;
}

// Gives the full density, not the scaled one of the table, with the means and SDs left by the last
// PrepareModel. An unknown trace or state gives 0, and a code out of range is clamped.
double HiddenMarkov::Emission(int trace, int state, int code) const {
  if (trace < 0 || trace >= static_cast<int>(traces_.size()) || state < 0 || state >= n_) return 0.0;
  code = std::clamp(code, 0, kCodes - 1);
  const double x = CodeCurrent(traces_[static_cast<std::size_t>(trace)], code);
  const double z = (x - mean_[static_cast<std::size_t>(state)]) / sd_[static_cast<std::size_t>(state)];
  return std::exp(-0.5 * z * z) * 0.3989422804014327 / sd_[static_cast<std::size_t>(state)];
}

// Runs the forward pass for one trace. With store set, the columns stay behind for Idealize and
// replace those of the trace stored before.
bool HiddenMarkov::CalcAlphaAndLogLikelihood(int trace, double& likelihood, bool store) {
  BinaryFile file;
  if (store) {
    if (memoryError_) {
      AlertBox("MEMORY ERROR IN CalcAlphaAndLogLikelihood");
      return false;
    }
    if (!alphaInMemory_) {
      // A fresh private file for every storing pass: never a name another
      // program could have prepared.
      if (workFileCreated_ && !workFile_.empty()) std::remove(workFile_.c_str());
      // The flag is cleared before the new attempt and set only once the file is open, so the
      // destructor does not remove a name this object failed to open.
      workFileCreated_ = false;
      workFile_ = platform::CreateTempFile("HiddenMarkov");
      if (workFile_.empty() || !file.Open(workFile_, BinaryFile::Mode::Create)) {
        AlertBox("Could not create temp file");
        return false;
      }
      workFileCreated_ = true;
    }
  }
  platform::WaitCursor wait;
  if (!dataSet_ || trace < 0 || trace >= static_cast<int>(traces_.size())) return false;
  if (!PrepareModel(trace)) return false;
  try {
    const bool ok = Forward(traces_[static_cast<std::size_t>(trace)], store, store && !alphaInMemory_ ? &file : nullptr,
                            likelihood);
    // Idealize opens the work file again for reading, so it is closed here even when the pass
    // failed. A FileException from closing is reported like one from writing.
    if (file.IsOpen()) file.Close();
    return ok;
  } catch (const FileException&) {
    file.Abort();
    AlertBox("Could not write temp file");
    return false;
  }
}

bool HiddenMarkov::Forward(const Trace& trace, bool store, BinaryFile* file, double& likelihood) {
  BuildEmissionTable(trace);
  const int n = n_;
  const int count = trace.count;
  const std::size_t un = static_cast<std::size_t>(n);
  const double* const* P = P_.RowPointers();
  // The pass overwrites its start vector with the last forward variables, so it works on a copy
  // and start_ keeps the occupancies.
  std::vector<double> a(start_.begin(), start_.end());
  double logC = 0.0;
  auto run = [&](auto& sink) {
    return RunForwardPass(n, count, trace.samples, P, table_.data(), tableLogScale_.data(), tableLo_, a.data(),
                          c_.data(), sink, interrupted_);
  };
  if (store && !file) {
    MemorySink sink{alpha_.data(), un, AlphaStride()};
    logC = run(sink);
  } else if (store) {
    FileSink sink{file, un, {}};
    sink.buffer.reserve(static_cast<std::size_t>(kFileChunkColumns) * un);
    logC = run(sink);
    sink.Flush();
  } else {
    NoSink sink;
    logC = run(sink);
  }
  // NaN stands for an impossible trace or an interrupted pass; the caller's likelihood is then
  // left as it was.
  if (std::isnan(logC)) return false;
  // A trace of count samples has count - 1 ratios; the last slot is filled so that it holds
  // nothing from an earlier, longer trace.
  c_[static_cast<std::size_t>(count - 1)] = 1.0;
  likelihood = logC;
  return true;
}

// Traces are treated as independent, so their logarithms add up. A failure stops the sum with only
// the earlier traces in total, and with store set only the last trace's columns remain.
bool HiddenMarkov::TotalLogLikelihood(double& total, bool store) {
  total = 0.0;
  for (int i = 0; i < static_cast<int>(traces_.size()); ++i) {
    double one = 0.0;
    if (!CalcAlphaAndLogLikelihood(i, one, store)) return false;
    total += one;
  }
  return true;
}

void HiddenMarkov::SetFreeParameters(const double* values) {
  if (model_) model_->SetFreeParameters(values, Model::kMaxParameters);
}

// Converts each state's current from pA to sample units, for example -5 pA at 1e-13 A per unit to
// -50. The model must already be at the trace's voltage; a gain of zero gives level 0.
bool HiddenMarkov::StateLevels(double gain, std::vector<std::int32_t>& levels) const {
  levels.assign(static_cast<std::size_t>(n_), 0);
  for (int j = 0; j < n_; ++j) {
    ModelState state;
    if (!model_->GetState(j, state)) {
      AlertBox("could not get state in HHM");
      return false;
    }
    const double level = gain != 0.0 ? WholeWithinRounding(state.currentValue * 1e-12 / gain) : 0.0;
    levels[static_cast<std::size_t>(j)] = ClampedCurveValue(level);
  }
  return true;
}

bool HiddenMarkov::ReadColumn(BinaryFile* file, int t, double* column) {
  const std::size_t un = static_cast<std::size_t>(n_);
  if (!file) {
    std::copy_n(&alpha_[static_cast<std::size_t>(t) * AlphaStride()], un, column);
    return true;
  }
  // The backward pass walks the file from its end: read it in chunks that
  // end at the column asked for.
  if (t < chunkFirst_ || t >= chunkFirst_ + chunkColumns_) {
    // The chunk ends at column t because the next requests go downwards. A request for column 9999
    // loads 5904 to 9999, which also serves the following 4095 columns.
    const int first = std::max(0, t - kFileChunkColumns + 1);
    const std::size_t bytes = static_cast<std::size_t>(t - first + 1) * un * sizeof(double);
    chunk_.resize(bytes / sizeof(double));
    file->Seek(static_cast<std::uint64_t>(first) * un * sizeof(double));
    // A short read empties the cache, so that its partly overwritten values are not taken for
    // valid columns later.
    if (file->Read(chunk_.data(), bytes) != bytes) {
      chunkColumns_ = 0;
      return false;
    }
    chunkFirst_ = first;
    chunkColumns_ = t - first + 1;
  }
  std::copy_n(&chunk_[static_cast<std::size_t>(t - chunkFirst_) * un], un, column);
  return true;
}

// Counts samples that no state's noise explains well, using the means and SDs of the last prepared
// trace.
long long HiddenMarkov::SamplesFarFromLevels(const Trace& trace) const {
  long long far = 0;
  for (int t = 0; t < trace.count; ++t) {
    // The sample as the densities see it.
    const double x = CodeCurrent(trace, SampleCode(trace.samples[t]));
    bool near = false;
    for (int i = 0; i < n_ && !near; ++i)
      near = std::fabs(x - mean_[static_cast<std::size_t>(i)]) <= kNearSDs * sd_[static_cast<std::size_t>(i)];
    if (!near) ++far;
  }
  return far;
}

// The text appears only when more than half of the samples are far off: 500 of 1000 gives an empty
// string, 501 gives the warning.
std::string LevelMismatchWarning(const HiddenMarkov::LevelCheck& check) {
  if (check.total <= 0 || 2 * check.far <= check.total) return {};
  return std::to_string(check.far) + " of " + std::to_string(check.total) + " samples lie more than " +
         ShortNumberText(HiddenMarkov::kNearSDs, 5) +
         " SD from the current of every state of the model, so the idealisation cannot follow the data. The state "
         "editor reads currents and SDs in pA (-5 for a current of -5 pA).";
}

// Chooses the most probable state of each sample separately, given the whole trace, not the single
// most probable path. The levels array must hold as many values as the trace has samples.
bool HiddenMarkov::Idealize(int trace, std::int32_t* levels, double& logLikelihood) {
  if (!CalcAlphaAndLogLikelihood(trace, logLikelihood, true)) {
    AlertBox("!CalcAlphaAndLogLikelihood(trace, Likelihood, true)");
    return false;
  }
  BinaryFile file;
  BinaryFile* source = nullptr;
  // Columns cached from an earlier trace have the same indices, so they must be dropped before the
  // first read.
  chunkColumns_ = 0;
  if (!OpenStoredColumns(alphaInMemory_, workFile_, file, source)) return false;
  const Trace& tr = traces_[static_cast<std::size_t>(trace)];
  std::vector<std::int32_t> stateLevel;
  // Dividing by the divisor undoes the gain change for reduced traces, so levels come out in the
  // caller's units. With a gain of 1e-13 and a divisor of 4, -5 pA gives -50 instead of -12.5.
  if (!StateLevels(tr.gain / tr.divisor, stateLevel)) return false;
  levelCheck_.total += tr.count;
  levelCheck_.far += SamplesFarFromLevels(tr);
  const int n = n_;
  const int count = tr.count;
  // Nothing follows the last sample, so all states start equal. The common value does not matter,
  // because states are compared only within one sample.
  std::vector<double> beta(static_cast<std::size_t>(n), 1.0 / n);
  std::vector<double> next(static_cast<std::size_t>(n));
  std::vector<double> weighted(static_cast<std::size_t>(n));
  std::vector<double> alpha(static_cast<std::size_t>(n));
  // The product of forward and backward variables is proportional to the probability of each
  // state. A tie keeps the state with the lower index.
  auto decode = [&](int t) {
    if (!ReadColumn(source, t, alpha.data())) return false;
    int best = 0;
    for (int k = 1; k < n; ++k)
      if (alpha[static_cast<std::size_t>(k)] * beta[static_cast<std::size_t>(k)] >
          alpha[static_cast<std::size_t>(best)] * beta[static_cast<std::size_t>(best)])
        best = k;
    levels[t] = stateLevel[static_cast<std::size_t>(best)];
    return true;
  };
  if (!decode(count - 1)) {
    AlertBox("could not read temp file");
    return false;
  }
  for (int t = count - 2; t >= 0; --t) {
    // The step back to sample t uses the densities of sample t + 1, from the table that the
    // forward pass built for this trace.
    const double* e = &table_[static_cast<std::size_t>(SampleCode(tr.samples[t + 1]) - tableLo_) *
                              static_cast<std::size_t>(n)];
    for (int j = 0; j < n; ++j)
      weighted[static_cast<std::size_t>(j)] = e[j] * beta[static_cast<std::size_t>(j)];
    // Dividing by the forward ratio keeps beta within range; without it the values would drift
    // towards zero or overflow on a long trace.
    const double inverse = 1.0 / c_[static_cast<std::size_t>(t)];
    for (int k = 0; k < n; ++k) {
      double sum = 0.0;
      for (int j = 0; j < n; ++j) sum += P_[k][j] * weighted[static_cast<std::size_t>(j)];
      next[static_cast<std::size_t>(k)] = sum * inverse;
    }
    // The updated variables must be in place before sample t is decoded, as they hold what the
    // later samples say about it.
    beta.swap(next);
    if (!decode(t)) {
      AlertBox("could not read temp file");
      return false;
    }
  }
  return true;
}

// The levels of all traces are written one after another, so the array must hold the sum of their
// counts. After a first trace of 1000 samples the second begins at index 1000. The level check is
// reset here, while Idealize on its own keeps adding to it.
bool HiddenMarkov::IdealizeAll(std::int32_t* levels, double& logLikelihood) {
  logLikelihood = 0.0;
  levelCheck_ = {};
  std::size_t offset = 0;
  for (int i = 0; i < static_cast<int>(traces_.size()); ++i) {
    double one = 0.0;
    if (!Idealize(i, levels + offset, one)) return false;
    logLikelihood += one;
    offset += static_cast<std::size_t>(traces_[static_cast<std::size_t>(i)].count);
  }
  return true;
}
