#include "formats/lab/KoPulseProbe.h"

#include "formats/lab/KoFile.h"

bool IsKoPulseFile(BinaryFile& file) {
  file.Seek(0);
  return lab::KoFile::IsKoPulse(file);
}
