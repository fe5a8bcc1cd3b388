/*
 * Turns a description of a Pulse recording into the bytes of its .pgf, .dat and .pul files and can
 * write them to disk. Build takes the record offsets from LayoutOf and places values through a
 * Writer, which applies the chosen byte order. The .dat file must be laid out before the .pul
 * file, because sweep records state where their samples lie. Along the way Build notes the offsets
 * of record edges and count fields, and Poke can overwrite such a field in finished bytes.
 */
#include "PulseFixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace pulsefix {
namespace {

// Offsets and sizes within one record, in bytes. The Step values lead to the next record, the Read
// values give the length used for the noted bounds and are never larger than the step. In each
// layout the segment count fills the last four bytes of stimStep, and sweepRecord is four bytes
// before sweepStep.
struct Layout {
  std::size_t stimCountAt, stimStep, stimRead;
  std::size_t seriesStep;
  bool mac;
  std::size_t sweepRecord, sweepStep, sweepRead;
  bool label;
};

// The initializers are positional, so their order must follow the members of Layout.
Layout LayoutOf(Flavor f) {
  switch (f) {
    case Flavor::k86: return {408, 412, 380, 444, false, 200, 204, 198, false};
    case Flavor::k865: return {408, 412, 380, 444, false, 216, 220, 214, false};
    case Flavor::kV807: return {376, 380, 380, 444, false, 194, 198, 198, true};
    case Flavor::kMac: return {350, 354, 354, 402, true, 178, 182, 182, false};
    case Flavor::kPulsed: return {376, 380, 380, 444, false, 194, 198, 198, false};
    case Flavor::kPulsed841: return {376, 380, 380, 444, false, 200, 204, 198, false};
    case Flavor::kPulsed853: return {408, 412, 380, 444, false, 200, 204, 198, false};
  }
  return {};
}

// A byte buffer filled by offset, in any order. Bytes that nothing has written are zero.
class Writer {
 public:
  explicit Writer(bool big) : big_(big) {}
  std::string bytes;

  void Grow(std::size_t n) {
    if (bytes.size() < n) bytes.resize(n, '\0');
  }
  template <typename T>
  void Put(std::size_t offset, T value) {
    // The value is copied in the machine's own order and reversed for big-endian files, which
    // presumes a little-endian host. The 16-bit value 8 becomes 08 00, or 00 08 when big_ is set.
    unsigned char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    if (big_) std::reverse(b, b + sizeof(T));
    Grow(offset + sizeof(T));
    std::memcpy(bytes.data() + offset, b, sizeof(T));
  }
  // Text longer than the field is cut at its width and gets no terminator; shorter text leaves the
  // rest of the field as it was.
  void Text(std::size_t offset, const std::string& text, std::size_t width) {
    Grow(offset + width);
    std::memcpy(bytes.data() + offset, text.data(), std::min(text.size(), width));
  }
  void Magic() {
    Grow(4);
    std::memcpy(bytes.data(), big_ ? "Tree" : "eerT", 4);
  }

 private:
  bool big_;
};

}  // namespace

// Overwrites in place and, unlike Writer::Put, does not grow the string, so offset + width must
// lie within it. The width must be 2 or 4, and the value is narrowed to it: 70000 in two bytes
// becomes 4464.
void Poke(std::string& bytes, std::size_t offset, int width, std::int64_t value, bool bigEndian) {
  unsigned char b[4];
  if (width == 2) {
    auto v = static_cast<std::int16_t>(value);
    std::memcpy(b, &v, 2);
  } else {
    auto v = static_cast<std::int32_t>(value);
    std::memcpy(b, &v, 4);
  }
  if (bigEndian) std::reverse(b, b + width);
  std::memcpy(bytes.data() + offset, b, static_cast<std::size_t>(width));
}

Bytes Build(const Files& files) {
  const Layout l = LayoutOf(files.flavor);
  Bytes out;

  // .pgf: header, root, stimulations each followed by their segments.
  Writer pgf(files.bigEndian);
  pgf.Magic();
  pgf.Put<std::int32_t>(4, 3);
  pgf.Put<std::int16_t>(20, files.pgfVersion);
  pgf.Put<std::int32_t>(22, static_cast<std::int32_t>(files.stims.size()));
  out.pgfBounds = {0, 3, 20, 25};
  // Each count entry holds a letter for the file ('g' for .pgf, 'l' for .pul), the field's offset,
  // its width in bytes and a name.
  out.counts.push_back({'g', 22, 4, "stimulation count"});
  std::size_t p = 26;
  for (const Stim& s : files.stims) {
    out.pgfBounds.insert(out.pgfBounds.end(), {p, p + l.stimRead - 1, p + l.stimCountAt});
    out.counts.push_back({'g', p + l.stimCountAt, 4, "segment count"});
    pgf.Text(p + 14, s.name, 14);
    pgf.Put<double>(p + 28, s.sampleInterval);
    pgf.Put<double>(p + 44, s.stimInterval);
    pgf.Put<std::int32_t>(p + 90, s.leakCount);
    pgf.Put<double>(p + 102, s.leakHold);
    pgf.Put<std::int32_t>(p + l.stimCountAt, static_cast<std::int32_t>(s.segments.size()));
    p += l.stimStep;
    for (const Segment& g : s.segments) {
      out.pgfBounds.insert(out.pgfBounds.end(), {p, p + 53});
      // The two single bytes below are set by index, which does not extend the buffer, so the
      // record's 54 bytes must exist first.
      pgf.Grow(p + 54);
      pgf.bytes[p] = static_cast<char>(g.segmentClass);
      pgf.bytes[p + 1] = static_cast<char>(g.atHolding);
      pgf.Put<double>(p + 2, g.voltage);
      pgf.Put<double>(p + 10, g.duration);
      pgf.Put<double>(p + 18, g.voltageFactor);
      pgf.Put<double>(p + 26, g.voltageIncrement);
      pgf.Put<double>(p + 34, g.durationFactor);
      pgf.Put<double>(p + 42, g.durationIncrement);
      p += 54;
    }
  }
  // The root is read as 8 bytes even when no stimulation follows it.
  pgf.Grow(std::max<std::size_t>(p, 28));

  // .dat: the traces of every sweep; Mac sweeps follow each other from byte
  // 0, the others lie where their record says, with gaps between them.
  Writer dat(files.bigEndian);
  auto putTrace = [&](std::size_t at, const std::vector<std::int16_t>& v) {
    for (std::size_t i = 0; i < v.size(); ++i) dat.Put<std::int16_t>(at + 2 * i, v[i]);
  };
  // Stimulation numbers count from 1. A number outside the list means no leak trace, which lets
  // tests describe sweeps with bad numbers without indexing past the stimulations.
  auto leakOf = [&](const Sweep& w) {
    return w.stimulation >= 1 && w.stimulation <= static_cast<int>(files.stims.size()) &&
           files.stims[static_cast<std::size_t>(w.stimulation - 1)].leakCount != 0;
  };
  std::vector<std::uint32_t> positions;
  std::size_t d = l.mac ? 0 : 6;
  for (const Group& g : files.groups)
    for (const PulSeries& s : g.series)
      for (const Sweep& w : s.sweeps) {
        // The first trace sets the length for all traces of the sweep, so leak and second should
        // hold as many points. With 5 points starting at byte 6, the leak is at 16, the second
        // trace at 26, and the next sweep at 36 + 6 = 42.
        const std::size_t n = 2 * w.first.size();
        positions.push_back(static_cast<std::uint32_t>(d));
        putTrace(d, w.first);
        out.datBounds.insert(out.datBounds.end(), {d, d + n - 1});
        std::size_t next = d + n;
        if (leakOf(w)) {
          putTrace(next, w.leak);
          out.datBounds.insert(out.datBounds.end(), {next, next + n - 1});
          next += n;
        }
        if (w.secondTrace) {
          putTrace(next, w.second);
          next += n;
        }
        d = next + (l.mac ? 0 : 6);
      }
  dat.Grow(std::max<std::size_t>(d, 128));

  // .pul: header, root, groups, series and sweeps in depth-first order.
  Writer pul(files.bigEndian);
  pul.Magic();
  pul.Put<std::int32_t>(4, 4);
  pul.Text(24 + 2, files.version, 16);
  pul.Text(24 + 30, files.rootText, 240);
  pul.Put<double>(454, 0.5);
  pul.Put<std::int32_t>(462, static_cast<std::int32_t>(files.groups.size()));
  out.pulBounds = {0, 24, 462, 471};
  out.counts.push_back({'l', 462, 4, "group count"});
  p = 466;
  // Indexes positions, which the .dat loop filled with one element per sweep. Both loops must walk
  // groups, series and sweeps in the same order, or records would point at another sweep's
  // samples.
  std::size_t sweepIndex = 0;
  for (const Group& g : files.groups) {
    pul.Put<std::int32_t>(p + 106, static_cast<std::int32_t>(g.series.size()));
    out.pulBounds.insert(out.pulBounds.end(), {p + 106, p + 109});
    out.counts.push_back({'l', p + 106, 4, "series count"});
    p += 110;
    for (const PulSeries& s : g.series) {
      out.pulBounds.insert(out.pulBounds.end(), {p, p + (l.mac ? 401 : 443)});
      pul.Put<double>(p + 8, s.filter);
      pul.Put<double>(p + 16, s.holdingVoltage);
      pul.Put<double>(p + 64, s.timer);
      // The two series records differ in field widths: Mac has a one-byte mode and a 16-bit sweep
      // count at 400, the others a 16-bit mode and a 32-bit count at 440. The noted count width
      // follows, so Poke can be given the right one.
      if (l.mac) {
        pul.Grow(p + 121);
        pul.bytes[p + 120] = static_cast<char>(s.recordingMode);
        pul.Put<std::int16_t>(p + 400, static_cast<std::int16_t>(s.sweeps.size()));
        out.counts.push_back({'l', p + 400, 2, "sweep count"});
      } else {
        pul.Put<std::int16_t>(p + 120, s.recordingMode);
        pul.Put<std::int32_t>(p + 440, static_cast<std::int32_t>(s.sweeps.size()));
        out.counts.push_back({'l', p + 440, 4, "sweep count"});
      }
      pul.Text(p + 123, s.comment, 80);
      p += l.seriesStep;
      for (const Sweep& w : s.sweeps) {
        out.pulBounds.insert(out.pulBounds.end(), {p, p + l.sweepRead - 1});
        out.counts.push_back({'l', p + 36, 4, "point count"});
        out.counts.push_back({'l', p + 8, 4, "stimulation number"});
        pul.Put<double>(p + 0, w.time);
        pul.Put<std::int32_t>(p + 8, w.stimulation);
        pul.Put<std::int32_t>(p + 16, w.numAveraged);
        pul.Grow(p + 22);
        pul.bytes[p + 21] = static_cast<char>(w.secondTrace);
        if (l.label) pul.Text(p + 22, w.label, 14);
        pul.Put<std::int32_t>(p + 36, static_cast<std::int32_t>(w.first.size()));
        if (l.mac) {
          // Mac files do not place their samples by this field.
          pul.Put<std::int32_t>(p + 40, 0x7654321);
        } else {
          pul.Put<std::int32_t>(p + 40, static_cast<std::int32_t>(positions[sweepIndex]));
          out.counts.push_back({'l', p + 40, 4, "data position"});
        }
        pul.Put<double>(p + 48, w.scale);
        // These last four bytes extend the buffer to the full sweepStep, so even the final sweep
        // record is complete.
        pul.Put<std::int32_t>(p + l.sweepRecord, 0);
        p += l.sweepStep;
        ++sweepIndex;
      }
    }
  }
  // A file without groups still holds the bytes a root read takes.
  pul.Grow(std::max<std::size_t>(p, 472));

  out.dat = dat.bytes;
  out.pul = pul.bytes;
  out.pgf = pgf.bytes;
  return out;
}

// The three files share one stem, and the path of the .dat file is returned. Binary mode keeps
// bytes that look like line ends unchanged, and each temporary stream is closed at the end of its
// statement, so the files are complete on return.
std::string WriteFiles(const Bytes& bytes, const std::string& dir, const std::string& base) {
  const std::string stem = dir + "/" + base + ".";
  std::ofstream(stem + "dat", std::ios::binary) << bytes.dat;
  std::ofstream(stem + "pul", std::ios::binary) << bytes.pul;
  std::ofstream(stem + "pgf", std::ios::binary) << bytes.pgf;
  return stem + "dat";
}

}  // namespace pulsefix
