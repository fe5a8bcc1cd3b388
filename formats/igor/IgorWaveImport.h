// An Igor wave as a one-entry recording for the trace clipboard, and the
// export of traces as bare 32-bit floats in pA.
#pragma once

#include <string>
#include <vector>

#include "formats/igor/IgorBinaryWave.h"

class BinaryFile;
class NonFiniteSamples;
class Recording;

// Builds the one-series, one-entry recording of a numeric wave (type and raw
// values as LoadIgorBinaryWave gives them) sampled at `sampleInterval` s,
// one stimulus segment as long as the trace, float, double and 32-bit values
// scaled so that the largest magnitude becomes 10000 (each rounded to the
// nearest integer unit), 8- and 16-bit values as they are. Unsigned integer waves read as unsigned; a complex wave gives
// the real part of each value. Values that are not finite become 0, counted
// in `nonFinite` when it is given. False after a message
// ("This is a text wave.", "WRONG TYPE", a wave without points, or one whose
// largest magnitude is too small to scale to 10000), with `out` untouched.
bool IgorWaveToRecording(int type, long points, const std::vector<unsigned char>& data, Recording& out,
                         double sampleInterval, NonFiniteSamples* nonFinite = nullptr);

// The sampling interval of a wave: its x step in its x unit (s, ms, us or
// ns). A wave that names no time unit is read in seconds, the unit of time
// of Igor's x scaling, and the notice then says which unit was taken.
struct IgorInterval {
  double seconds = 0.0;
  std::string notice;  // empty when the wave names its time unit
};
IgorInterval IgorSampleInterval(const IgorXScale& xScale);

// Opens the file, reads its wave and builds the recording as above, sampled
// at the wave's own x step (IgorSampleInterval; a step that gives no
// interval an acquisition makes is refused). Every failure shows one
// message naming the file and why, with whatever the reader said, and
// leaves `out` untouched; the notice of a wave without a time unit names
// the file.
bool ImportIgorBinaryWave(const std::string& path, Recording& out);

// Writes the traces of entries first..last of the current channel one after
// the other as little-endian 32-bit floats in pA: sample (plus the leak
// trace when leak subtraction is off and the entry has one) x the series'
// scale x 1e12. No header.
void WriteFloatTraces(BinaryFile& file, const Recording& recording, int series, int first, int last,
                      int settingsChannel, bool leakSubtract);
