/*
 * Moves one gap-free parameter block between memory and the file, field by field and in the same
 * order both ways, so a change to one method needs the same change in the other.
 */
#include "core/recording/GapFreeParams.h"

#include "core/recording/FileFields.h"

bool GapFreeParams::ReadFromFile(BinaryFile& file, FileReadError* error) {
  if (!ReadValue(file, a) || !ReadValue(file, b) || !ReadValue(file, c)) return false;
  std::uint64_t at = file.GetPosition();
  if (!filefields::ReadText(file, at, text, error) || !ReadValue(file, d)) return false;
  // Holds 100 doubles of 8 bytes, 800 in all; the literal 100 must follow the length of values.
  unsigned char raw[sizeof(double) * 100];
  if (!ReadBytes(file, sizeof raw, raw)) return false;
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = LoadLE<double>(raw + i * sizeof(double));
  return true;
}

void GapFreeParams::WriteToFile(BinaryFile& file) const {
  WriteValue(file, a);
  WriteValue(file, b);
  WriteValue(file, c);
  WriteCountedString(text, file);
  WriteValue(file, d);
  unsigned char raw[sizeof(double) * 100];
  for (std::size_t i = 0; i < values.size(); ++i) StoreLE<double>(raw + i * sizeof(double), values[i]);
  file.Write(raw, sizeof raw);
}
