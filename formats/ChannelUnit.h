// The amplitude unit of a loaded channel. The recording keeps one unit text,
// the base unit of its samples ("A" or "V"); the readers apply the prefix of
// the file's unit ("pA", "mV") to the channel's scale.
#pragma once

#include <string>

class Recording;

// "A" or "V" for a unit text that is amperes or volts, bare or with one SI
// prefix ("pA", "nA", "mV", "uV", "µV" in Latin-1 or UTF-8, "kV", ..);
// blanks around it and anything from a NUL on are ignored. Empty for any
// other unit.
std::string BaseUnitOf(const std::string& unit);
// The factor of that prefix (1e-12 for "pA"); 1 for a bare unit and for
// units that are neither amperes nor volts.
double PrefixFactorOf(const std::string& unit);

// Why a unit text a file gives can name no unit, for the notice that says
// which unit was taken instead: "its text is empty", or "its text,
// "p\xFF", names no unit" for a text that holds a control character or bytes
// that are no text (neither UTF-8 nor the Latin-1 signs units use: µ, °, ²,
// ³), or that is a prefix alone ("p", "m"). Empty where it may name a unit,
// one Vud knows or not. Bytes that are not printable are quoted as \xFF.
std::string UnitTextFault(const std::string& unit);

// Writes the base unit of `unit` into the recording's unit text; a unit that
// is neither amperes nor volts (or none) gives "A".
void SetRecordingUnit(Recording& recording, const std::string& unit);
