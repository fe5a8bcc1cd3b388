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

inline std::string MakeAxgx(const std::vector<Column>& columns, bool bigEndian = true, int version = 4) {
  AxgxWriter w(bigEndian);
  w.bytes = "axgx";
  w.Put<std::int32_t>(version);
  w.Put<std::int32_t>(static_cast<std::int32_t>(columns.size()));
  for (const Column& c : columns) {
    w.Put<std::int32_t>(c.points >= 0 ? c.points : static_cast<std::int32_t>(c.values.size()));
    w.Put<std::int32_t>(c.type);
    w.Put<std::int32_t>(static_cast<std::int32_t>(2 * c.title.size()));
    for (char ch : c.title) w.Put<std::int16_t>(ch);  // UTF-16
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
