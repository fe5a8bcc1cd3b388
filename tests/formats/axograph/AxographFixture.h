// Axograph X files written by the tests: columns of every stored type, in
// either byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/util/ByteOrder.h"

namespace axotest {

struct Column {
  int type;
  std::string title;
  std::vector<double> values;  // stored values (types 4 to 7, 10) ...
  double first = 0.0;          // ... or start/scale (types 9, 10)
  double second = 0.0;         // increment/offset
  int points = -1;             // for type 9: the point count
};

class AxgxWriter {
 public:
  explicit AxgxWriter(bool bigEndian) : big_(bigEndian) {}
  template <typename T>
  void Put(T v) {
    unsigned char b[sizeof(T)];
    StoreLE<T>(b, big_ ? ReverseBytes(v) : v);
    bytes.append(reinterpret_cast<char*>(b), sizeof(T));
  }
  std::string bytes;

 private:
  bool big_;
};

// A title as AxoGraph stores it, in UTF-16: the test's text is UTF-8, and a
// byte that starts no UTF-8 character is a Latin-1 one ("\xB5" the micro sign).
inline std::u16string Utf16(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    bool utf8 = n > 1 && i + n <= text.size();
    for (std::size_t k = 1; utf8 && k < n; ++k) utf8 = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (!utf8) {
      out.push_back(c);
      ++i;
      continue;
    }
    char32_t code = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (code >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += n;
  }
  return out;
}

inline std::string MakeAxgx(const std::vector<Column>& columns, bool bigEndian = true, int version = 4) {
  AxgxWriter w(bigEndian);
  w.bytes = "axgx";
  w.Put<std::int32_t>(version);
  w.Put<std::int32_t>(static_cast<std::int32_t>(columns.size()));
  for (const Column& c : columns) {
    w.Put<std::int32_t>(c.points >= 0 ? c.points : static_cast<std::int32_t>(c.values.size()));
    w.Put<std::int32_t>(c.type);
    w.Put<std::int32_t>(static_cast<std::int32_t>(2 * Utf16(c.title).size()));
    for (char16_t unit : Utf16(c.title)) w.Put<std::uint16_t>(unit);
    switch (c.type) {
      case 4: for (double v : c.values) w.Put<std::int16_t>(static_cast<std::int16_t>(v)); break;
      case 5: for (double v : c.values) w.Put<std::int32_t>(static_cast<std::int32_t>(v)); break;
      case 6: for (double v : c.values) w.Put<float>(static_cast<float>(v)); break;
      case 7: for (double v : c.values) w.Put<double>(v); break;
      case 9: w.Put<double>(c.first); w.Put<double>(c.second); break;
      case 10:
        w.Put<double>(c.first);
        w.Put<double>(c.second);
        for (double v : c.values) w.Put<std::int16_t>(static_cast<std::int16_t>(v));
        break;
      default: break;
    }
  }
  return w.bytes;
}

}  // namespace axotest
