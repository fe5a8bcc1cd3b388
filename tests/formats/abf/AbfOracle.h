// The per-segment, per-channel values of an oracle file written by the
// shared test data's oracle.py for a neo rawio reader.
#pragma once

#include <fstream>
#include <string>
#include <vector>

// Turns the text of an oracle file into segments, each with its channels in the order of their
// stream lines. ReadOracle goes line by line and adds what it finds to the newest segment or
// channel, so a line of values counts only after the stream line it belongs to. OracleNumbers
// splits the bracketed lists.
struct OracleChannel {
  std::string units;
  long points = 0;
  double dt = 0.0;
  std::vector<double> first;
  double sum = 0.0;
  // The stored integers, where the reader has them.
  std::vector<double> rawFirst;
  double rawSum = 0.0;
};

struct OracleSegment {
  std::vector<OracleChannel> channels;
};

// Stops at the first text that is not a number and keeps the values before it, so an empty list
// gives an empty vector. In "1.5, -2" the first stod uses 3 characters and the inner loop skips to
// the minus sign.
inline std::vector<double> OracleNumbers(const std::string& list) {
  std::vector<double> values;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t used = 0;
    try {
      values.push_back(std::stod(list.substr(at), &used));
    } catch (...) {
      break;
    }
    at += used;
    while (at < list.size() && (list[at] == ',' || list[at] == ' ')) ++at;
  }
  return values;
}

// A file that does not open gives no segments, while a stream line without n or dt makes stol or
// stod throw.
inline std::vector<OracleSegment> ReadOracle(const std::string& path) {
  std::vector<OracleSegment> segments;
  std::ifstream in(path);
  std::string line;
  auto after = [](const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    return at == std::string::npos ? std::string() : text.substr(at + key.size());
  };
  while (std::getline(in, line)) {
    if (line.rfind("segment ", 0) == 0) {
      segments.emplace_back();
    } else if (line.find(" stream ") != std::string::npos && !segments.empty()) {
      OracleChannel c;
      const std::string units = after(line, "units='");
      c.units = units.substr(0, units.find('\''));
      c.points = std::stol(after(line, " n="));
      c.dt = std::stod(after(line, " dt="));
      segments.back().channels.push_back(c);
    } else if (line.find("  first5=[") != std::string::npos && !segments.empty() &&
               !segments.back().channels.empty()) {
      OracleChannel& c = segments.back().channels.back();
      const std::string list = after(line, "first5=[");
      c.first = OracleNumbers(list.substr(0, list.find(']')));
      c.sum = std::stod(after(line, "] sum="));
    } else if (line.find("  raw_first5=[") != std::string::npos && !segments.empty() &&
               !segments.back().channels.empty()) {
      // A raw_first5 line gets this far because the branch above wants two spaces right before
      // first5.
      OracleChannel& c = segments.back().channels.back();
      const std::string list = after(line, "raw_first5=[");
      c.rawFirst = OracleNumbers(list.substr(0, list.find(']')));
      c.rawSum = std::stod(after(line, "] raw_sum="));
    }
  }
  return segments;
}
