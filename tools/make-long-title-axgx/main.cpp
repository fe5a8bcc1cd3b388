// make-long-title-axgx CHARACTERS FILE [FILL [TAIL]]
//
// Writes an AxoGraph X file (big-endian, as AxoGraph writes them) of a time
// column and one signal of three points whose title holds CHARACTERS UTF-16
// characters: FILL (UTF-8, "x" when not given) over and over, then TAIL
// (" (pA)" when not given; "" for a title that names no unit, which the
// load quotes).
// For measuring what reading and quoting a long title costs
// (`/usr/bin/time -v vud-dump FILE`); the file is written a piece at a
// time, so that one of 80 MB costs the tool little.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage() {
  std::fprintf(stderr, "usage: make-long-title-axgx CHARACTERS FILE [FILL [TAIL]]\n");
  return 2;
}

void PutBig(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutDouble(std::string& out, double value) {
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof value);
  std::memcpy(&bits, &value, sizeof bits);
  PutBig(out, bits, 8);
}

// The UTF-16 units of a UTF-8 text (characters of the Basic Multilingual
// Plane and beyond, as surrogate pairs).
std::vector<std::uint16_t> Utf16(const std::string& text) {
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    char32_t code = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (code >= 0x10000) {
      units.push_back(static_cast<std::uint16_t>(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(code));
    }
    i += n;
  }
  return units;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) return Usage();
  const long long characters = std::atoll(argv[1]);
  const std::vector<std::uint16_t> fill = Utf16(argc >= 4 ? argv[3] : "x");
  const std::vector<std::uint16_t> tail = Utf16(argc == 5 ? argv[4] : " (pA)");
  if (characters < static_cast<long long>(tail.size()) || characters > 1'000'000'000 || fill.empty()) return Usage();
  std::FILE* file = std::fopen(argv[2], "wb");
  if (!file) {
    std::fprintf(stderr, "make-long-title-axgx: cannot write %s\n", argv[2]);
    return 1;
  }
  std::string out = "axgx";
  PutBig(out, 4, 4);  // version
  PutBig(out, 2, 4);  // columns
  // The time column: a series of 3 points, 0.1 ms apart.
  const std::vector<std::uint16_t> time = Utf16("Time (ms)");
  PutBig(out, 3, 4);
  PutBig(out, 9, 4);
  PutBig(out, 2 * time.size(), 4);
  for (std::uint16_t u : time) PutBig(out, u, 2);
  PutDouble(out, 0.0);
  PutDouble(out, 0.1);
  // The signal: 3 doubles after the long title.
  PutBig(out, 3, 4);
  PutBig(out, 7, 4);
  PutBig(out, 2 * static_cast<std::uint64_t>(characters), 4);
  const long long filled = characters - static_cast<long long>(tail.size());
  for (long long i = 0; i < filled; ++i) {
    PutBig(out, fill[static_cast<std::size_t>(i) % fill.size()], 2);
    if (out.size() >= (1u << 20)) {
      std::fwrite(out.data(), 1, out.size(), file);
      out.clear();
    }
  }
  for (std::uint16_t u : tail) PutBig(out, u, 2);
  for (double v : {1.0, 2.0, 3.0}) PutDouble(out, v);
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "make-long-title-axgx: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
