/*
 * Rewinds and matches the four signature bytes; a shorter file fails before the compare.
 */
#include "formats/axograph/AxographProbe.h"

#include <cstring>

bool IsAxographFile(BinaryFile& file) {
  char magic[4];
  file.Seek(0);
  return file.Read(magic, sizeof magic) == sizeof magic && std::memcmp(magic, "axgx", sizeof magic) == 0;
}
