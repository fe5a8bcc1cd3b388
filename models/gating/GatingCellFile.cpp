// The .gat file of the gating cell (little-endian, no header or version)
// and the fit curves of a set's simulated traces.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/recording/Recording.h"
#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "fitting/CurveValue.h"
#include "models/gating/GatingCell.h"
#include "platform/MessageBoxes.h"

namespace {

// One set record without its point values.
constexpr std::uint64_t kSetRecordBytes = 133;

// The byte layout is the order of these writes, and ReadSet must take the items in the same order.
// The fixed part is 4 bytes for the kind, 24 for the cell, 40 for ten integers, 64 for eight
// doubles and 1 presence byte, together 133.
void WriteSet(BinaryFile& file, const GatingDataSet& set, bool withMatrices) {
  WriteInt(set.kind, file);
  for (double v : {set.cm, set.rs, set.rm}) WriteDouble(v, file);
  for (int v : {set.fitCm, set.fitRs, set.fitRm, set.leakSubtraction, set.series, set.firstEntry, set.traceCount,
                set.sampleOffset, set.firstCompared, set.pointCount})
    WriteInt(v, file);
  for (double v : {set.scale, set.reserved, set.vHold, set.firstVTest, set.deltaV, set.dt, set.vHoldLeak, set.vTestLeak})
    WriteDouble(v, file);
  const bool matrices = withMatrices && set.HasMatrices();
  // For a set saved with matrices the byte tells whether values follow. For a set saved without
  // them it only repeats the set's own flag and no values follow, so the reader has to know from
  // the set's place in the file which meaning applies.
  const std::uint8_t has = withMatrices ? (matrices ? 1 : 0) : set.hasArrays;
  WriteBytes(file, 1, &has);
  if (!matrices) return;
  // Recorded and simulated values alternate, 16 bytes per point: point 2 has its data value at
  // bytes 32 to 39 and its fit value at 40 to 47. The loop runs over data, so fit must be at least
  // as long.
  std::vector<unsigned char> bytes(set.data.size() * 16);
  for (std::size_t i = 0; i < set.data.size(); ++i) {
    StoreLE(&bytes[16 * i], set.data[i]);
    StoreLE(&bytes[16 * i + 8], set.fit[i]);
  }
  WriteBytes(file, bytes.size(), bytes.data());
}

// The scalars go through locals and reach the set only once the whole record has been read. The
// old arrays are gone from the first line on, which is why the caller reads into a copy of the
// cell.
bool ReadSet(BinaryFile& file, GatingDataSet& set, bool withMatrices) {
  set.FreeArrays();
  std::int32_t ints[10];
  double doubles[8];
  std::int32_t kind = 0;
  double cell[3];
  std::uint8_t has = 0;
  if (!ReadInt(kind, file)) return false;
  for (double& v : cell)
    if (!ReadDouble(v, file)) return false;
  for (std::int32_t& v : ints)
    if (!ReadInt(v, file)) return false;
  for (double& v : doubles)
    if (!ReadDouble(v, file)) return false;
  if (!ReadBytes(file, 1, &has)) return false;
  set.kind = kind;
  set.cm = cell[0];
  set.rs = cell[1];
  set.rm = cell[2];
  // These pointers must stay in the order in which WriteSet writes the same fields; a swap here
  // would load without any error.
  int* const intFields[10] = {&set.fitCm,  &set.fitRs,      &set.fitRm,        &set.leakSubtraction,
                              &set.series, &set.firstEntry, &set.traceCount,   &set.sampleOffset,
                              &set.firstCompared, &set.pointCount};
  for (int i = 0; i < 10; ++i) *intFields[i] = ints[i];
  double* const doubleFields[8] = {&set.scale,  &set.reserved, &set.vHold,     &set.firstVTest,
                                   &set.deltaV, &set.dt,       &set.vHoldLeak, &set.vTestLeak};
  for (int i = 0; i < 8; ++i) *doubleFields[i] = doubles[i];
  // A record without values, or with a count of zero or less, is a success that leaves the set
  // without matrices.
  if (!withMatrices || has != 1 || set.traceCount <= 0) return true;
  if (set.pointCount <= 0) return true;
  // The values must be in the file before anything is allocated for them.
  const std::uint64_t values = static_cast<std::uint64_t>(set.traceCount) * static_cast<std::uint64_t>(set.pointCount);
  // Dividing the remaining bytes avoids multiplying by 16, which could overflow for huge counts.
  // Eight traces of 500 points are 4000 values and need 64000 bytes.
  if (values > file.BytesLeft() / 16) return false;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(values) * 16);
  if (!ReadBytes(file, bytes.size(), bytes.data())) return false;
  // The arrays take their size from the trace and point counts stored above, so those must be set
  // first.
  set.AllocArrays();
  for (std::size_t i = 0; i < set.data.size(); ++i) {
    set.data[i] = LoadLE<double>(&bytes[16 * i]);
    set.fit[i] = LoadLE<double>(&bytes[16 * i + 8]);
  }
  return true;
}

}  // namespace

// LoadFromFile relies on this exact order. An item inserted in the middle would shift everything
// after it in existing files; only the end of the file is read as optional.
void GatingCell::SaveToFile(BinaryFile& file) const {
  WriteDouble(stepSize, file);
  WriteInt(maxIterations, file);
  WriteDouble(testDuration, file);
  WriteDouble(testVoltage, file);
  WriteDouble(qMax, file);
  WriteInt(fitQMax, file);
  for (double v : {alpha0, zAlpha, beta0, zTotal, zBeta}) WriteDouble(v, file);
  for (int v : {fitAlpha0, fitZAlpha, fitBeta0, fitZTotal}) WriteInt(v, file);
  WriteSet(file, ivSet, true);
  WriteSet(file, tailSet, true);
  // The working set is saved as scalars only, so its matrices do not come back with the file.
  WriteSet(file, dataSet, false);
  for (int v : {useK, variant, fitZK, fitK}) WriteInt(v, file);
  WriteDouble(zK, file);
  WriteDouble(k, file);
  WriteDouble(bestSD, file);
}

// Read into a copy, so that a refused file leaves the cell as it was; the
// optional last items keep the cell's values when the file ends before them.
bool GatingCell::LoadFromFile(BinaryFile& file) {
  GatingCell read(*this);
  std::int32_t i1 = 0, i6 = 0;
  double d[9];
  std::int32_t flags[4];
  // Each read depends on the one before, so the first short read stops the chain. The block is 8 +
  // 4 + 24 + 4 + 40 + 16 = 96 bytes of mixed doubles and integers, read in the order SaveToFile
  // writes them.
  bool ok = ReadDouble(d[0], file) && ReadInt(i1, file);
  for (int i = 1; i < 4; ++i) ok = ok && ReadDouble(d[i], file);
  ok = ok && ReadInt(i6, file);
  for (int i = 4; i < 9; ++i) ok = ok && ReadDouble(d[i], file);
  for (std::int32_t& f : flags) ok = ok && ReadInt(f, file);
  if (!ok) {
    AlertBox("could not load the gating parameters");
    return false;
  }
  read.stepSize = d[0];
  read.maxIterations = i1;
  read.testDuration = d[1];
  read.testVoltage = d[2];
  read.qMax = d[3];
  read.fitQMax = i6;
  read.alpha0 = d[4];
  read.zAlpha = d[5];
  read.beta0 = d[6];
  read.zTotal = d[7];
  read.zBeta = d[8];
  read.fitAlpha0 = flags[0];
  read.fitZAlpha = flags[1];
  read.fitBeta0 = flags[2];
  read.fitZTotal = flags[3];
  if (!ReadSet(file, read.ivSet, true) || !ReadSet(file, read.tailSet, true)) {
    AlertBox("could not load OnOff");
    return false;
  }
  // Missing matrices only bring up a message; loading goes on, and the fits that need both
  // families check for them again.
  for (const GatingDataSet* set : {&read.ivSet, &read.tailSet})
    if (!set->HasMatrices()) AlertBox("no data");
  if (!ReadSet(file, read.dataSet, false)) {
    AlertBox("could not load General Data");
    return false;
  }
  std::int32_t tail[4];
  double kValues[2], best = 0.0;
  // The optional items are taken in groups: the four integers together, then zK with k, then
  // bestSD. A file that ends after the second integer changes none of the four.
  if (ReadInt(tail[0], file) && ReadInt(tail[1], file) && ReadInt(tail[2], file) && ReadInt(tail[3], file)) {
    read.useK = tail[0];
    read.variant = tail[1];
    read.fitZK = tail[2];
    read.fitK = tail[3];
    if (ReadDouble(kValues[0], file) && ReadDouble(kValues[1], file)) {
      read.zK = kValues[0];
      read.k = kValues[1];
      if (ReadDouble(best, file)) read.bestSD = best;
    }
  }
  *this = read;
  return true;
}

// All checks come before the first curve is allocated, so either every trace of the set gets a
// curve or the recording stays untouched.
int GatingCell::StoreFitTraces(const GatingDataSet& set, Recording& recording, int channel) {
  if (!set.HasMatrices() || set.series < 0 || set.series >= recording.GetSeriesCount()) return 0;
  const Series& series = recording.GetSeries(set.series);
  // The sums are widened so that large stored counts cannot overflow. A series that starts at
  // entry 10 and has 8 entries accepts firstEntry 12 with at most 6 traces.
  if (set.firstEntry < series.firstEntry || set.sampleOffset < 0 ||
      static_cast<long long>(set.firstEntry) + set.traceCount > static_cast<long long>(series.firstEntry) + series.entryCount ||
      set.firstEntry + set.traceCount > recording.GetEntryCount())
    return 0;
  for (int i = 0; i < set.traceCount; ++i) {
    const Entry& entry = recording.GetEntry(set.firstEntry + i);
    // Each entry must reach to the end of the simulated stretch: an offset of 100 with 500 points
    // needs at least 600 samples.
    if (static_cast<long long>(entry.GetNumPoints(channel)) < static_cast<long long>(set.sampleOffset) + set.pointCount)
      return 0;
  }
  for (int i = 0; i < set.traceCount; ++i) {
    const int e = set.firstEntry + i;
    recording.AllocFitCurve(e, set.pointCount);
    FitCurve& curve = recording.GetFitCurve(e);
    curve.present = kFitCurveWithoutResults;
    curve.start = set.sampleOffset;
    // The simulated values are in amperes and are divided by the set's scale to give curve units.
    // A scale of zero gives a flat zero curve instead of a division by zero.
    const double* row = set.fit.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(set.pointCount);
    for (int j = 0; j < set.pointCount; ++j)
      curve.values[static_cast<std::size_t>(j)] = set.scale != 0.0 ? ClampedCurveValue(row[j] / set.scale) : 0;
  }
  return set.traceCount;
}
