// Command ids of the capacity corrections and capacity analyses.
#pragma once

namespace capacity_command {
inline constexpr int kCapacityCorrection = 34172;           // "&Leak Subtraction/Capacity correction"
inline constexpr int kSeparatedSegmentsCorrection = 34173;  // ".../Separated segments capacity correction\tCtrl+F11"
inline constexpr int kMagicCapacity = 34174;                // ".../Magic capacity correction\tF11"
inline constexpr int kMagicCapacityAllSeries = 34175;       // ".../Magic Capacity subtraction - all series\tShift+F11"
inline constexpr int kMagicCapacitySingleTrace = 34176;     // ".../Use a single trace for magic capacity correction"
inline constexpr int kMagicCapacitySegment = 34177;         // ".../Magic capacity with specified segment"
inline constexpr int kSingleStepSubtraction = 34178;        // ".../Use a single step for capacity subtraction"
inline constexpr int kTrainSubtraction = 34179;             // "&Leak Subtraction/Train"
inline constexpr int kPulsePairAnalysis = 34099;            // "&MoreAnalysis/Brovik's capacity analysis"
inline constexpr int kBiphasicAnalysis = 34100;             // "&MoreAnalysis/Broviks biphasic capacity analysis"
inline constexpr int kRsCmFromStep = 34125;                 // "Eve&n More Analysis/Get Rs / Cm from step response"
inline constexpr int kCapacitance = 34126;                  // "Eve&n More Analysis/Capacitance"
inline constexpr int kRelativeAreaSlowComponent = 34139;    // ".../SCN/Relative Area of Slow Component\tShift+C"
}  // namespace capacity_command
