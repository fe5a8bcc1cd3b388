// The pH-gradient model of one recording: the pH measured outside a cell at
// several electrode distances during a train of proton-loading current
// pulses (one profile per distance), with the parameters of the proton
// diffusion simulation and of its fit.
#pragma once

#include <cstdint>
#include <vector>

#include "core/util/BinaryFile.h"

struct FileReadError;

struct PhProfile {
  double distance = 0.0;          // um from the cell surface
  std::vector<double> measured;   // pH per pulse period
  std::vector<double> simulated;  // simulated pH, 0 until simulated

  bool operator==(const PhProfile&) const = default;
};

class PhGradientModel {
 public:
  std::uint8_t present = 0;  // profiles were constructed
  std::int32_t profileCount = 0;
  std::int32_t pointsPerProfile = 0;
  double pulseLevel = 0.0;        // V, second stimulus segment
  double baseLevel = 0.0;         // V, first stimulus segment
  double sampleInterval = 0.001;  // s
  std::uint8_t fitted = 0;        // the profiles hold simulated curves
  double offDuration = 0.1;       // s, current off
  double onDuration = 0.1;        // s, current on
  double tailDuration = 20.0;     // s
  std::int32_t pulseCount = 25;
  std::int32_t reserved = 1;
  std::int32_t maxIter = 100;
  double stepSize = 0.2;
  double segmentFrom = 60.0;  // % of each period
  double segmentTo = 95.0;
  // 0 "Calc T from pK, beta", 1 "Calc pK from beta, T", 2 "Calc beta from T, pK"
  std::int32_t bufferRelation = 0;
  double initialPh = 7.3;
  double calibration = 60.0;  // mV per pH
  double rmax = 0.001;        // m, outer radius of the simulated region
  double dr = 1e-6;           // m
  double dt = 0.001;          // s
  // The seven physical parameters, each with its fit flag.
  double r0 = 0.0005;  // m, cell radius
  std::int32_t fitR0 = 0;
  double offset = 5e-6;  // m
  std::int32_t fitOffset = 0;
  double diffusion = 5e-10;  // m^2/s
  std::int32_t fitDiffusion = 0;
  double pK = 7.5;
  std::int32_t fitPK = 0;
  double totalBuffer = 0.0005;  // M
  std::int32_t fitTotalBuffer = 0;
  double beta = 3000.0;
  std::int32_t fitBeta = 0;
  double current = 1e-6;  // A
  std::int32_t fitCurrent = 1;
  std::vector<PhProfile> profiles{PhProfile{0.0, {0.0}, {0.0}}};

  // The defaults above and one profile of one point.
  void SetDefaults();
  // The analysis parameters of `from`; not the flags, counts, protocol
  // durations, pulse count or profiles.
  void CopyParameters(const PhGradientModel& from);
  // Gives both arrays of every profile `points` values (new ones 0).
  void ResizeProfiles(int points);

  // Block of the analysis file (from version 13 on): the present byte, and
  // when it is set 221 more bytes of parameters and then the profiles.
  static constexpr std::uint64_t kFixedBlockSize = 222;
  bool WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const;
  bool ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error = nullptr);

  // Defined in PhGradientModel.cpp: the copies and the comparison of a record this
  // size are compiled there once, not in every file that copies one.
  PhGradientModel();
  PhGradientModel(const PhGradientModel&);
  PhGradientModel(PhGradientModel&&) noexcept;
  PhGradientModel& operator=(const PhGradientModel&);
  PhGradientModel& operator=(PhGradientModel&&) noexcept;
  ~PhGradientModel();
  bool operator==(const PhGradientModel&) const;
};
