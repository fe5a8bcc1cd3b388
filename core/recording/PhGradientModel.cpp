/*
 * Keeps the pH-gradient record: its defaults, the copying of its parameters, the sizing of its
 * profiles and its block in the analysis file. The block starts with the present byte; when that
 * is set, the fixed fields follow and then the profiles, each a distance and interleaved measured
 * and simulated values. Reader and writer list the fields by hand in one shared order, so they
 * must be changed together.
 */
#include "core/recording/PhGradientModel.h"

#include "core/recording/FileFields.h"

// Assigning a fresh object also resets present, the counts and the profiles.
void PhGradientModel::SetDefaults() { *this = PhGradientModel(); }

// Names its members one by one, so a new analysis parameter is not carried over until it is added
// here.
void PhGradientModel::CopyParameters(const PhGradientModel& from) {
  pulseLevel = from.pulseLevel;
  baseLevel = from.baseLevel;
  rmax = from.rmax;
  dr = from.dr;
  dt = from.dt;
  segmentFrom = from.segmentFrom;
  segmentTo = from.segmentTo;
  bufferRelation = from.bufferRelation;
  maxIter = from.maxIter;
  stepSize = from.stepSize;
  initialPh = from.initialPh;
  calibration = from.calibration;
  r0 = from.r0;
  fitR0 = from.fitR0;
  offset = from.offset;
  fitOffset = from.fitOffset;
  diffusion = from.diffusion;
  fitDiffusion = from.fitDiffusion;
  pK = from.pK;
  fitPK = from.fitPK;
  totalBuffer = from.totalBuffer;
  fitTotalBuffer = from.fitTotalBuffer;
  beta = from.beta;
  fitBeta = from.fitBeta;
  current = from.current;
  fitCurrent = from.fitCurrent;
}

// Leaves pointsPerProfile alone, so a caller that changes the length must keep that count in step.
// Existing values up to the new length survive, and a negative length counts as 0.
void PhGradientModel::ResizeProfiles(int points) {
  std::size_t n = points > 0 ? static_cast<std::size_t>(points) : 0;
  for (PhProfile& p : profiles) {
    p.measured.resize(n, 0.0);
    p.simulated.resize(n, 0.0);
  }
}

namespace {

// The (double, int32) pairs of the seven physical parameters, in file order.
template <typename Model, typename Visit>
void ForEachFittedParameter(Model& m, Visit visit) {
  // The order of these calls is the file layout. Model is a template parameter so that the const
  // writer and the filling reader can share it.
  visit(m.r0, m.fitR0);
  visit(m.offset, m.fitOffset);
  visit(m.diffusion, m.fitDiffusion);
  visit(m.pK, m.fitPK);
  visit(m.totalBuffer, m.fitTotalBuffer);
  visit(m.beta, m.fitBeta);
  visit(m.current, m.fitCurrent);
}

// Lets the writer pad arrays shorter than the stored point count with zeros.
double ValueOr0(const std::vector<double>& v, int i) {
  return static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : 0.0;
}

}  // namespace

bool PhGradientModel::WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const {
  using filefields::Write;
  Write(file, position, present);
  if (!present) return true;
  // The counts written are the ones the profiles are read back with.
  const std::int32_t profilesWritten = profileCount > 0 ? profileCount : 0;
  // A negative count is written as 0, so the header agrees with the empty loops below.
  const std::int32_t pointsWritten = pointsPerProfile > 0 ? pointsPerProfile : 0;
  Write(file, position, profilesWritten);
  Write(file, position, pointsWritten);
  Write(file, position, pulseLevel);
  Write(file, position, baseLevel);
  Write(file, position, rmax);
  Write(file, position, dr);
  Write(file, position, dt);
  Write(file, position, bufferRelation);
  Write(file, position, fitted);
  Write(file, position, sampleInterval);
  Write(file, position, offDuration);
  Write(file, position, onDuration);
  Write(file, position, tailDuration);
  Write(file, position, pulseCount);
  Write(file, position, reserved);
  Write(file, position, segmentFrom);
  Write(file, position, segmentTo);
  Write(file, position, maxIter);
  Write(file, position, stepSize);
  Write(file, position, initialPh);
  Write(file, position, calibration);
  ForEachFittedParameter(*this, [&](double value, std::int32_t flag) {
    Write(file, position, value);
    Write(file, position, flag);
  });
  // Stands in for profiles that profileCount promises but the vector lacks, so the file holds as
  // many profiles as its header says.
  const PhProfile empty;
  for (std::int32_t i = 0; i < profilesWritten; ++i) {
    const PhProfile& p = static_cast<std::size_t>(i) < profiles.size() ? profiles[static_cast<std::size_t>(i)] : empty;
    Write(file, position, p.distance);
    // Two doubles per point: measured for point j at index 2j, simulated at 2j + 1. Three points
    // give six values, with point 2 at indices 4 and 5.
    std::vector<double> pairs(static_cast<std::size_t>(pointsWritten) * 2);
    for (std::int32_t j = 0; j < pointsWritten; ++j) {
      pairs[2 * static_cast<std::size_t>(j)] = ValueOr0(p.measured, j);
      pairs[2 * static_cast<std::size_t>(j) + 1] = ValueOr0(p.simulated, j);
    }
    filefields::WriteDoubles(file, position, pairs, static_cast<long long>(pairs.size()));
  }
  return true;
}

bool PhGradientModel::ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error) {
  using filefields::Read;
  if (!Read(file, position, present)) return false;
  // An absent model ends after this byte, and the other members keep what they held before the
  // call.
  if (!present) return true;
  bool ok = Read(file, position, profileCount) && Read(file, position, pointsPerProfile) &&
            Read(file, position, pulseLevel) && Read(file, position, baseLevel) && Read(file, position, rmax) &&
            Read(file, position, dr) && Read(file, position, dt) && Read(file, position, bufferRelation) &&
            Read(file, position, fitted) && Read(file, position, sampleInterval) && Read(file, position, offDuration) &&
            Read(file, position, onDuration) && Read(file, position, tailDuration) &&
            Read(file, position, pulseCount) && Read(file, position, reserved) && Read(file, position, segmentFrom) &&
            Read(file, position, segmentTo) && Read(file, position, maxIter) && Read(file, position, stepSize) &&
            Read(file, position, initialPh) && Read(file, position, calibration);
  ForEachFittedParameter(*this, [&](double& value, std::int32_t& flag) {
    // Once ok is false, the remaining visits read nothing, so the position does not run on after a
    // failed field.
    ok = ok && Read(file, position, value) && Read(file, position, flag);
  });
  if (!ok) return false;

  // With an item size of 0 this is there to refuse a negative count, which the cast below would
  // turn into a huge number.
  if (!filefields::CheckCount(file, position, pointsPerProfile, 0, "number of points per pH profile", error)) {
    return false;
  }
  // 8 bytes of distance and 16 per point: 25 points make 8 + 16 * 25 = 408 bytes. The profile
  // count is checked against this size before memory is reserved for the profiles.
  const std::uint64_t profileBytes = 8 + 16 * static_cast<std::uint64_t>(pointsPerProfile);
  if (!filefields::CheckCount(file, position, profileCount, profileBytes, "number of pH profiles", error)) {
    return false;
  }
  profiles.assign(static_cast<std::size_t>(profileCount), PhProfile{});
  ResizeProfiles(pointsPerProfile);
  std::vector<double> pairs;
  // A failure from here on returns with the profiles already replaced and partly filled, so the
  // model should not be used after false.
  for (PhProfile& p : profiles) {
    if (!Read(file, position, p.distance)) return false;
    if (!filefields::ReadDoubles(file, position, pairs, 2LL * pointsPerProfile)) return false;
    for (std::size_t j = 0; j < p.measured.size(); ++j) {
      p.measured[j] = pairs[2 * j];
      p.simulated[j] = pairs[2 * j + 1];
    }
  }
  return true;
}

PhGradientModel::PhGradientModel() = default;
PhGradientModel::PhGradientModel(const PhGradientModel&) = default;
PhGradientModel::PhGradientModel(PhGradientModel&&) noexcept = default;
PhGradientModel& PhGradientModel::operator=(const PhGradientModel&) = default;
PhGradientModel& PhGradientModel::operator=(PhGradientModel&&) noexcept = default;
PhGradientModel::~PhGradientModel() = default;
// Compares member by member, profiles included; a NaN in a double makes the model unequal even to
// itself.
bool PhGradientModel::operator==(const PhGradientModel&) const = default;
