/*
 * Tells a KoPulse file by its magic, seeking to the start first so that the caller's position does
 * not matter.
 */
#include "formats/lab/KoPulseProbe.h"

#include <cstring>

bool IsKoPulseFile(BinaryFile& file) {
  if (file.GetLength() <= 9) return false;
  char magic[7];
  file.Seek(0);
  return file.Read(magic, sizeof magic) == sizeof magic && std::memcmp(magic, "KoPulse", sizeof magic) == 0;
}
