// The one input of the Pulse harness that holds a whole triple: two
// little-endian 32-bit lengths (.pul, then .pgf), the .pul bytes, the .pgf
// bytes, and the .dat bytes to the end. A length beyond the bytes left takes
// what is left, so every input splits somehow.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

struct PulseTriple {
  std::string_view dat, pul, pgf;
};

inline std::uint32_t LengthAt(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

inline PulseTriple SplitPulseTriple(std::string_view bytes) {
  const std::size_t pulLength = LengthAt(bytes, 0);
  const std::size_t pgfLength = LengthAt(bytes, 4);
  std::string_view rest = bytes.substr(std::min<std::size_t>(8, bytes.size()));
  PulseTriple t;
  t.pul = rest.substr(0, std::min(pulLength, rest.size()));
  rest.remove_prefix(t.pul.size());
  t.pgf = rest.substr(0, std::min(pgfLength, rest.size()));
  rest.remove_prefix(t.pgf.size());
  t.dat = rest;
  return t;
}

inline std::string JoinPulseTriple(std::string_view dat, std::string_view pul, std::string_view pgf) {
  std::string out;
  for (std::size_t length : {pul.size(), pgf.size()})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
  out.append(pul).append(pgf).append(dat);
  return out;
}

}  // namespace fuzz
