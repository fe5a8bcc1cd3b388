// One wave from an Igor Pro binary wave file (versions 1, 2, 3 and 5, either
// byte order): version and byte order, header checksum, the wave's type and
// point count, and its values in the file's number type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BinaryFile;

// Igor number types; kIgorComplex and kIgorUnsigned are flag bits.
enum IgorNumberType : int {
  kIgorText = 0,
  kIgorComplex = 0x01,
  kIgorFloat32 = 0x02,
  kIgorFloat64 = 0x04,
  kIgorInt8 = 0x08,
  kIgorInt16 = 0x10,
  kIgorInt32 = 0x20,
  kIgorUnsigned = 0x40,
};

// Errors of the file routines.
enum IgorFileError : int {
  kIgorEndOfFile = 10002,
  kIgorReadError = 10003,
  kIgorPositionError = 10005,
};

// Bytes of one value of the type (complex counts both parts); 0 for an
// invalid type and for text.
int IgorBytesPerPoint(int type);

// The wave's x scaling: x of point p = step x p + start, in `unit` (empty
// when the wave names none), and the header field the step is read from.
struct IgorXScale {
  double step = 1.0;
  double start = 0.0;
  std::string unit;
  const char* stepField = "hsA";
};

// Reads the wave starting at the file's current position. 0 on success
// (data empty for a text wave), -1 for a file that is not a valid wave, or
// a file-routine error. A wave whose stored data is shorter than its points
// need is invalid. Big-endian values come back in the machine's order.
// `xScale`, when given, gets the wave's x scaling. `error`, when given, says
// why a file was refused.
int LoadIgorBinaryWave(BinaryFile& file, int* type, long* points, std::vector<unsigned char>* data,
                       IgorXScale* xScale = nullptr, std::string* error = nullptr);
