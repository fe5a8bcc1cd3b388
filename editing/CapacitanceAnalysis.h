// Membrane capacitance by the phase-sensitive sine-plus-DC method: the
// current during a sine segment on a DC level is demodulated at the sine's
// frequency into in-phase and quadrature admittances A and B; with the DC
// conductance G they give the access resistance Ra, the membrane
// capacitance Cm and the membrane resistance Rm of the three-element cell
// (Ra in series with Rm parallel to Cm). A compensation the amplifier had
// applied (its Rs and Cm) can be added back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/recording/Recording.h"

inline constexpr const char* kNoPointsToAnalyzeMessage = "ERROR IN CapacitanceAnalysis: NumberOfPointsToAnalyze<=0";

class CapacitanceAnalysis {
 public:
  // dt s, f Hz, scale physical units per sample unit, dcVoltage and
  // amplitude V, offsetPhi rad, compRs MOhm, compCm pF.
  void Init(double dt, double f, double scale, double dcVoltage, double amplitude, double offsetPhi, int skipCycles,
            bool compensation, double compRs, double compCm);
  // Only whole cycles after the skipped ones are analysed. False (the
  // outputs untouched) when not one whole cycle remains.
  bool Analyze(const std::int32_t* samples, int n, double* G, double* A, double* B, double* Ra, double* Cm,
               double* Rm);

  double frequency = 0.0;
  double sampleInterval = 0.0;
  double scale = 0.0;
  double dcVoltage = 0.0;
  double amplitude = 0.0;
  double phase0 = 0.0;  // offset phase + pi/2
  double skipCycles = 0.0;
  bool compensation = false;
  double compRs = 0.0;  // MOhm
  double compCm = 0.0;  // pF
  double compRe = 0.0;  // S
  double compIm = 0.0;  // S
  double period = 0.0;
  int pointsPerCycle = 0;
  int skipPoints = 0;
  int cycles = 0;
  int pointsToAnalyze = 0;
};

// The sine stimulus of a series: segment r holds the frequency (Hz) in its
// duration factor and the amplitude (mV) in its voltage factor.
struct SineSettings {
  int relevantSegment = 0;
  int skipCycles = 2;
  double offsetPhi = 0.0;
  bool compensation = false;
  double compRs = 5.0;  // MOhm
  double compCm = 20.0;  // pF
};

// Result slots of an entry: Cm (F), Ra and Rm (ohm) where every analysis
// keeps them; the same in pF and MOhm, then G, A and B (S).
inline constexpr int kCapacitanceSlot = 11;
inline constexpr int kSeriesResistanceSlot = 106;
inline constexpr int kMembraneResistanceSlot = 107;
inline constexpr int kSineCmPicofaradSlot = 44;

// The refusal of a sine segment whose amplitude (mV) is 0 or no number.
std::string SineAmplitudeRefusal(int segment, double millivolts);

// True when the admittances give the cell: a quadrature admittance B that
// is not 0 and finite values throughout (a trace without a response at the
// sine's frequency has B = 0, and one without DC current G = 0, which
// leave Ra, Cm or Rm without a value).
bool SineResultsUsable(double G, double A, double B, double Ra, double Cm, double Rm);

// The one message after a run that left entries out for that reason.
std::string SineEntriesLeftOutMessage(int leftOut, int entries);

// Analyses entries first..last of the series, each at its own DC level
// (the sine segment's voltage with its increment), and stores the nine
// results of each. An entry without a whole cycle keeps its results and
// adds kNoPointsToAnalyzeMessage to `alerts` (one per such entry); one whose
// results are not usable (SineResultsUsable) keeps its results and counts
// in `leftOut`; one whose Ra, Cm or Rm is not positive is stored as it came
// out and listed in `impossible`. A sine segment of amplitude 0 or no
// number is refused ("Sorry" box, SineAmplitudeRefusal) before any entry.
// Returns the number of entries analysed and stored.
int AnalyzeSineCapacitance(Recording& recording, int first, int last, int series, int settingsChannel,
                           const SineSettings& settings, int* alerts, int* leftOut = nullptr,
                           std::vector<int>* impossible = nullptr);

// The one message after a run that stored such entries (indexes of the
// recording), with the figures of the first and where they come from.
std::string SineImpossibleEntriesMessage(const Recording& recording, const std::vector<int>& entries, int segment);
