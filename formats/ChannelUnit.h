// The amplitude unit of a loaded channel. The recording keeps one unit text,
// the base unit of its samples ("A" or "V"); the readers apply the prefix of
// the file's unit ("pA", "mV") to the channel's scale.
#pragma once

#include <cstddef>
#include <string>

class Recording;

// "A" or "V" for a unit text that is amperes or volts, bare or with one SI
// prefix ("pA", "nA", "mV", "uV", "µV" in Latin-1 or UTF-8, "kV", ..), or
// spelled out without a prefix ("Volts", "amp", "Amperes", in any case);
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
// one Vud knows or not. The text is quoted as QuotedText quotes it.
std::string UnitTextFault(const std::string& unit);

// A text a file gives (a unit, a column's title) as a message quotes it: in
// double quotes, UTF-8 characters and the Latin-1 signs units use as they
// read, any other byte that is not printable as \xFF. A text of more than
// kQuotedCharacters characters is cut after them, and the cut is said:
// "Current (pA) ..." (the first 100 of its 300000 characters).
inline constexpr std::size_t kQuotedCharacters = 100;
std::string QuotedText(const std::string& text);

// Writes the base unit of `unit` into the recording's unit text; a unit that
// is neither amperes nor volts (or none) gives "A".
void SetRecordingUnit(Recording& recording, const std::string& unit);
