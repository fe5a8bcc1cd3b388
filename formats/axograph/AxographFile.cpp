#include "formats/axograph/AxographFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "core/util/NumberText.h"
#include "core/util/TextLines.h"
#include "formats/ChannelUnit.h"
#include "formats/ScaledTraces.h"

namespace {

enum ColumnType : std::int32_t {
  kShortColumn = 4,
  kIntColumn = 5,
  kFloatColumn = 6,
  kDoubleColumn = 7,
  kSeriesColumn = 9,
  kScaledShortColumn = 10,
};

// Point count, type and title length.
constexpr std::uint64_t kColumnHeaderBytes = 12;
// Values decoded per read: the samples of a long column pass through a
// buffer of bounded size.
constexpr std::size_t kValuesPerRead = 1 << 16;

bool HasSignature(BinaryFile& file, const char* signature) {
  char head[4] = {};
  return file.Read(head, 4) == 4 && std::memcmp(head, signature, 4) == 0;
}

// Calls out(byte) for each byte of the UTF-8 form of code point c.
template <typename Out>
void EncodeUtf8(char32_t c, Out out) {
  if (c < 0x80) {
    out(static_cast<char>(c));
  } else if (c < 0x800) {
    out(static_cast<char>(0xC0 | (c >> 6)));
    out(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out(static_cast<char>(0xE0 | (c >> 12)));
    out(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out(static_cast<char>(0xF0 | (c >> 18)));
    out(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The bytes of a title read at a time: a title of any length passes
// through a buffer of bounded size.
constexpr std::size_t kTitleBytesPerRead = 1 << 16;

// Calls use(code point) for each UTF-16 character of the title of `bytes`
// bytes at `position`, stored in the file's byte order: a surrogate pair as
// the one code point it makes, a surrogate that pairs with none as it
// stands, a last odd byte not at all. False when the file ends first.
template <typename Use>
bool ForEachCodePoint(BinaryFile& file, std::uint64_t position, std::uint64_t bytes, bool bigEndian, Use use) {
  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kTitleBytesPerRead)));
  char32_t high = 0;  // a high surrogate waiting for its low one
  file.Seek(position);
  for (std::uint64_t done = 0; bytes - done >= 2;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>((bytes - done) / 2 * 2, buffer.size() / 2 * 2));
    if (file.Read(buffer.data(), n) != n) return false;
    for (std::size_t i = 0; i < n; i += 2) {
      const char32_t c = LoadOrder<std::uint16_t>(buffer.data() + i, bigEndian);
      if (high != 0) {
        const char32_t pending = high;
        high = 0;
        if (c >= 0xDC00 && c < 0xE000) {
          use(0x10000 + ((pending - 0xD800) << 10) + (c - 0xDC00));
          continue;
        }
        use(pending);
      }
      if (c >= 0xD800 && c < 0xDC00) high = c;
      else use(c);
    }
    done += n;
  }
  if (high != 0) use(high);
  return true;
}

// Takes characters one at a time as the bytes of a UTF-8 text, the form a
// writer that widened a UTF-8 title byte by byte leaves: all below 256,
// every byte above 127 part of a whole sequence, no overlong form and no
// code point beyond Unicode. Each character decoded goes to `use`; Whole()
// tells whether the characters taken were such a text with at least one
// sequence of several bytes. A character at a time, so that a title costs
// no copy of its characters.
class WidenedUtf8 {
 public:
  template <typename Use>
  void Take(char32_t c, Use use) {
    if (failed_) return;
    if (c >= 0x100) {
      failed_ = true;
      return;
    }
    if (need_ == 0) {
      length_ = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
      if (length_ == 0) {
        failed_ = true;
        return;
      }
      code_ = length_ == 1 ? c : c & (0x7Fu >> length_);
      need_ = length_ - 1;
    } else {
      if (c < 0x80 || c >= 0xC0) {
        failed_ = true;
        return;
      }
      code_ = (code_ << 6) | (c & 0x3F);
      --need_;
    }
    if (need_ > 0) return;
    if ((length_ == 3 && code_ < 0x800) || (length_ == 4 && (code_ < 0x10000 || code_ > 0x10FFFF))) {
      failed_ = true;
      return;
    }
    several_ = several_ || length_ > 1;
    use(code_);
  }
  bool Whole() const { return !failed_ && need_ == 0 && several_; }

 private:
  unsigned length_ = 0;
  unsigned need_ = 0;
  char32_t code_ = 0;
  bool several_ = false;
  bool failed_ = false;
};

// Whether a title character is kept: control characters, byte-order marks
// and surrogates that pair with none are left out.
bool Readable(char32_t c) {
  const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
  const bool surrogate = c >= 0xD800 && c < 0xE000;
  return !control && !surrogate && c != 0xFEFF && c != 0xFFFE;
}

std::size_t Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Calls out(byte) for each byte of a title as UTF-8: AxoGraph X stores
// titles in UTF-16, in the file's byte order. Control characters, byte-order
// marks, surrogates that pair with none and a last odd byte are left out;
// everything else is kept, so that the micro sign (U+00B5) and the Greek mu
// (U+03BC) both name micro. A writer that widened the bytes of a UTF-8
// title one by one (the micro sign stored as "Âµ") is read as the UTF-8 it
// meant. Two passes over the title in the file, and nothing of it held
// beside what `out` keeps; before the first byte, room(n) is told that no
// more than n bytes follow. False when the file ends first.
template <typename Room, typename Out>
bool ForEachTitleByte(BinaryFile& file, std::uint64_t position, std::uint64_t bytes, bool bigEndian, Room room,
                      Out out) {
  WidenedUtf8 probe;
  // The bytes of the characters as they stand; those of the UTF-8 a
  // widened title meant are no more (one character of several bytes for
  // as many characters of one or two).
  std::uint64_t most = 0;
  const auto look = [&](char32_t c) {
    probe.Take(c, [](char32_t) {});
    if (Readable(c)) most += Utf8Length(c);
  };
  if (!ForEachCodePoint(file, position, bytes, bigEndian, look)) return false;
  room(most);
  const auto keep = [&](char32_t c) {
    if (Readable(c)) EncodeUtf8(c, out);
  };
  if (!probe.Whole()) return ForEachCodePoint(file, position, bytes, bigEndian, keep);
  WidenedUtf8 meant;
  return ForEachCodePoint(file, position, bytes, bigEndian, [&](char32_t c) { meant.Take(c, keep); });
}

// A hash of the title as TitleOf gives it, 0 for a title without readable
// characters; false when the file ends first.
bool TitleHash(BinaryFile& file, std::uint64_t position, std::uint64_t bytes, bool bigEndian, std::uint64_t& hash) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  bool any = false;
  const bool read = ForEachTitleByte(file, position, bytes, bigEndian, [](std::uint64_t) {}, [&](char b) {
    h = (h ^ static_cast<unsigned char>(b)) * 1099511628211ull;
    any = true;
  });
  hash = !any ? 0 : h == 0 ? 1 : h;
  return read;
}

// The text inside the last parentheses of a title: "Current (pA)" gives "pA".
std::string UnitOfTitle(const std::string& title) {
  const std::size_t close = title.rfind(')');
  if (close == std::string::npos) return {};
  const std::size_t open = title.rfind('(', close);
  if (open == std::string::npos) return {};
  return title.substr(open + 1, close - open - 1);
}

// A time unit's values per second: seconds in any of their usual spellings
// ("s", "sec", "secs", "second", "seconds", in any case), bare or after a
// prefix of milli, micro, nano or pico ("ms", "µs", "usec", "nanoseconds");
// 0 for any other text. A prefix letter keeps its case ("Ms" names no time
// unit Vud reads), unless the whole unit is in capitals ("MSEC").
double TimeUnitsPerSecond(const std::string& unit) {
  std::string lower = unit;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool capitals =
      std::none_of(unit.begin(), unit.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; });
  const struct {
    const char* text;
    double perSecond;
  } prefixes[] = {{"", 1.0},     {"m", 1e3},     {"u", 1e6},     {"\xC2\xB5", 1e6}, {"\xCE\xBC", 1e6},
                  {"n", 1e9},    {"p", 1e12},    {"milli", 1e3}, {"micro", 1e6},      {"nano", 1e9},
                  {"pico", 1e12}};
  for (const char* spelling : {"seconds", "second", "secs", "sec", "s"}) {
    const std::size_t n = std::strlen(spelling);
    if (lower.size() < n || lower.compare(lower.size() - n, n, spelling) != 0) continue;
    const std::string prefix = unit.substr(0, unit.size() - n);
    const std::string lowerPrefix = lower.substr(0, lower.size() - n);
    for (const auto& p : prefixes) {
      // Spelled-out prefixes in any case, a prefix letter in its own.
      const bool word = std::strlen(p.text) > 1 && (p.text[0] & 0x80) == 0;
      if ((word || capitals ? lowerPrefix : prefix) == p.text) return p.perSecond;
    }
  }
  return 0.0;
}

// Whether the reader knows how a column of this type is stored.
bool KnownType(std::int32_t type) {
  switch (type) {
    case kShortColumn:
    case kIntColumn:
    case kFloatColumn:
    case kDoubleColumn:
    case kSeriesColumn:
    case kScaledShortColumn: return true;
    default: return false;
  }
}

// Bytes of a column's data after its title: 0 for an unknown type, and for
// an empty column of a type stored point by point.
std::uint64_t DataBytes(std::int32_t type, std::uint64_t points) {
  switch (type) {
    case kShortColumn: return 2 * points;
    case kIntColumn:
    case kFloatColumn: return 4 * points;
    case kDoubleColumn: return 8 * points;
    case kSeriesColumn: return 16;
    case kScaledShortColumn: return 16 + 2 * points;
    default: return 0;
  }
}

int ValueWidth(std::int32_t type) {
  switch (type) {
    case kShortColumn:
    case kScaledShortColumn: return 2;
    case kIntColumn:
    case kFloatColumn: return 4;
    default: return 8;
  }
}

double Decode(std::int32_t type, const unsigned char* bytes, bool bigEndian) {
  switch (type) {
    case kShortColumn:
    case kScaledShortColumn: return LoadOrder<std::int16_t>(bytes, bigEndian);
    case kIntColumn: return LoadOrder<std::int32_t>(bytes, bigEndian);
    case kFloatColumn: return LoadOrder<float>(bytes, bigEndian);
    default: return LoadOrder<double>(bytes, bigEndian);
  }
}

// Calls use(value) for the first `count` values of a data column, in the
// column's own unit; stored values that are not finite give 0, and are
// counted in `nonFinite` when it is given. False when the file ends early.
template <typename Use>
bool ForEachValue(BinaryFile& file, const AxographColumn& column, bool bigEndian, std::int32_t count, Use use,
                  NonFiniteSamples* nonFinite = nullptr) {
  double scale = 1.0, offset = 0.0;
  std::uint64_t position = column.dataStart;
  if (column.type == kScaledShortColumn) {
    unsigned char b[16];
    file.Seek(position);
    if (file.Read(b, 16) != 16) return false;
    scale = LoadOrder<double>(b, bigEndian);
    offset = LoadOrder<double>(b + 8, bigEndian);
    position += 16;
  }
  const int width = ValueWidth(column.type);
  std::vector<unsigned char> buffer;
  file.Seek(position);
  for (std::int32_t done = 0; done < count;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count - done, kValuesPerRead));
    buffer.resize(n * static_cast<std::size_t>(width));
    if (file.Read(buffer.data(), buffer.size()) != buffer.size()) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const double v = Decode(column.type, buffer.data() + i * static_cast<std::size_t>(width), bigEndian);
      const bool finite = nonFinite ? nonFinite->Finite(v) : std::isfinite(v);
      use(finite ? v * scale + offset : 0.0);
    }
    done += static_cast<std::int32_t>(n);
  }
  return true;
}

}  // namespace

bool AxographFile::IsAxographFile(BinaryFile& file) { return HasSignature(file, "axgx"); }

bool AxographFile::IsOldAxographFile(BinaryFile& file) { return HasSignature(file, "AxGr"); }

bool AxographFile::Fail(const std::string& reason) {
  error_ = reason;
  return false;
}

bool AxographFile::ReadInt(BinaryFile& file, std::int32_t& value) {
  unsigned char b[4];
  if (file.Read(b, 4) != 4) return false;
  value = LoadOrder<std::int32_t>(b, swap);
  return true;
}

bool AxographFile::ReadDoubles(BinaryFile& file, std::uint64_t position, double& first, double& second) {
  unsigned char b[16];
  file.Seek(position);
  if (file.Read(b, 16) != 16) return false;
  first = LoadOrder<double>(b, swap);
  second = LoadOrder<double>(b + 8, swap);
  return true;
}

bool AxographFile::ReadFile(BinaryFile& file, int signal, const EpisodeCheck& admitEpisodes) {
  const std::uint64_t start = file.GetPosition();
  error_.clear();
  columns_.clear();
  dataColumns_.clear();
  traces_.clear();
  period_ = 0;
  traceCount = 0;
  if (IsOldAxographFile(file))
    return Fail("it is an old AxoGraph file (\"AxGr\"), which cannot be read; save it as an AxoGraph X file");
  file.Seek(start);
  if (!IsAxographFile(file)) return Fail("it does not start with \"axgx\"");

  unsigned char b[4];
  if (file.Read(b, 4) != 4) return Fail("it ends before its column count");
  const std::int32_t littleVersion = LoadLE<std::int32_t>(b);
  swap = littleVersion > 100 || littleVersion < 0;
  std::int32_t columnCount = 0;
  if (!ReadInt(file, columnCount)) return Fail("it ends before its column count");
  // Every column takes at least its 12 header bytes.
  if (columnCount < 0 || static_cast<std::uint64_t>(columnCount) > file.BytesLeft() / kColumnHeaderBytes)
    return Fail("it names " + std::to_string(columnCount) + " columns, more than it can hold");
  columns_.reserve(static_cast<std::size_t>(columnCount));
  for (int c = 0; c < columnCount; ++c)
    if (!ReadColumn(file, c)) return false;
  seriesColumn = std::any_of(columns_.begin(), columns_.end(),
                             [](const AxographColumn& c) { return c.type == kSeriesColumn; });
  if (!ReadInterval(file)) return false;
  FindSignals();
  if (period_ == 0) return Fail("it holds no data column beside its time column");
  return ReadSignal(file, signal, admitEpisodes);
}

bool AxographFile::ReadColumn(BinaryFile& file, int index) {
  const std::string name = "column " + std::to_string(index + 1);
  std::int32_t n = 0, type = 0, titleLength = 0;
  if (!ReadInt(file, n) || !ReadInt(file, type) || !ReadInt(file, titleLength))
    return Fail("the file ends inside the header of " + name);
  if (n < 0 || titleLength < 0) return Fail(name + " states a negative length");
  // A title of UTF-16 characters takes an even number of bytes; one byte
  // more or less puts every value of the column a byte off.
  if (titleLength % 2 != 0)
    return Fail("the title of " + name + " is " + std::to_string(titleLength) +
                " bytes long, an odd number, which no title of UTF-16 characters has");
  if (static_cast<std::uint64_t>(titleLength) > file.BytesLeft())
    return Fail("the title of " + name + " runs past the end of the file");
  const std::uint64_t titleStart = file.GetPosition();

  AxographColumn column;
  column.points = n;
  column.type = type;
  column.titleBytes = static_cast<std::uint32_t>(titleLength);
  if (!TitleHash(file, titleStart, column.titleBytes, swap, column.titleHash))
    return Fail("the title of " + name + " is cut short");
  column.dataStart = titleStart + column.titleBytes;
  file.Seek(column.dataStart);
  const std::uint64_t bytes = DataBytes(type, static_cast<std::uint64_t>(n));
  // Without a known type the column's length is unknown, and every later
  // column would be misread.
  if (!KnownType(type)) return Fail(name + " has the unknown type " + std::to_string(type));
  if (bytes > file.BytesLeft()) {
    // Values that would fit where the title begins: the title may run into
    // them, or the count be too large; either is named.
    if (bytes <= file.BytesLeft() + column.titleBytes)
      return Fail("the title of " + name + " (" + std::to_string(titleLength) + " bytes) and its " +
                  std::to_string(n) + " points run past the end of the file");
    return Fail(name + " states " + std::to_string(n) + " points, more than the file holds after it");
  }
  if (type == kScaledShortColumn) {
    double scale = 0.0, offset = 0.0;
    if (!ReadDoubles(file, column.dataStart, scale, offset)) return Fail(name + " is cut short");
    // The largest stored magnitude times the scale, plus the offset, must stay a number.
    if (!std::isfinite(std::fabs(scale) * 32768.0 + std::fabs(offset)))
      return Fail("the scale or offset of " + name + " is not a finite number");
  }
  file.Seek(column.dataStart + bytes);
  columns_.push_back(column);
  return true;
}

std::string AxographFile::TitleOf(BinaryFile& file, const AxographColumn& column) const {
  std::string text;
  const auto room = [&](std::uint64_t most) { text.reserve(static_cast<std::size_t>(most)); };
  const auto append = [&](char b) { text.push_back(b); };
  if (!ForEachTitleByte(file, column.dataStart - column.titleBytes, column.titleBytes, swap, room, append)) return {};
  return text;
}

bool AxographFile::IsTimeColumn(std::size_t index) const {
  const AxographColumn& c = columns_[index];
  return index == 0 || c.type == kSeriesColumn || (c.titleHash != 0 && c.titleHash == columns_[0].titleHash);
}

bool AxographFile::ReadInterval(BinaryFile& file) {
  if (columns_.empty()) return Fail("it holds no column");
  const AxographColumn& time = columns_[0];
  timeTitle = TitleOf(file, time);
  timeUnit = Trim(UnitOfTitle(timeTitle));
  const double perSecond = TimeUnitsPerSecond(timeUnit);
  timeUnitTaken = perSecond == 0.0;
  timeUnitsPerSecond = timeUnitTaken ? 1e3 : perSecond;
  if (time.type == kSeriesColumn) {
    double first = 0.0;
    if (!ReadDoubles(file, time.dataStart, first, sampleInterval)) return Fail("its time column is cut short");
  } else {
    double values[2] = {};
    int got = 0;
    if (time.points >= 2 &&
        !ForEachValue(file, time, swap, 2, [&](double v) { values[got++] = v; }))
      return Fail("its time column is cut short");
    sampleInterval = got == 2 ? values[1] - values[0] : 0.0;
  }
  if (!std::isfinite(sampleInterval) || sampleInterval <= 0.0)
    return Fail("its time column gives no usable sample interval");
  return true;
}

// The shortest period of the data columns that agrees with the file: a
// column with a title has the title of the other titled columns of its
// signal (j mod period), the columns of one episode are all titled or all
// untitled, and a time column between two data columns starts an episode.
// The search gives up on files whose titles would make it slow (no AxoGraph
// file comes near) and then takes every data column as a signal of its own.
void AxographFile::FindSignals() {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (!IsTimeColumn(i)) dataColumns_.push_back(static_cast<int>(i));
  const std::size_t n = dataColumns_.size();
  period_ = static_cast<int>(n);
  if (n == 0) return;
  auto title = [this](std::size_t j) { return columns_[static_cast<std::size_t>(dataColumns_[j])].titleHash; };
  std::vector<std::uint64_t> seen(n);  // the title of the signal so far, per column
  std::uint64_t budget = 64 * static_cast<std::uint64_t>(n) + (1u << 20);
  for (std::size_t k = 1; k < n; ++k) {
    bool agrees = true;
    for (std::size_t j = 0; j < n && agrees; ++j) {
      if (budget-- == 0) return;
      const std::uint64_t own = title(j);
      const std::uint64_t before = j >= k ? seen[j - k] : 0;
      const bool timeBefore = j > 0 && dataColumns_[j] - dataColumns_[j - 1] > 1;
      agrees = (own == 0 || before == 0 || own == before) && (own != 0) == (title(j - j % k) != 0) &&
               (!timeBefore || j % k == 0);
      seen[j] = own != 0 ? own : before;
    }
    if (agrees) {
      period_ = static_cast<int>(k);
      return;
    }
  }
}

std::vector<int> AxographFile::EpisodeColumns(int signal) const {
  std::vector<int> episode;
  if (signal < 0 || signal >= period_) return episode;
  const auto step = static_cast<std::size_t>(period_);
  for (auto j = static_cast<std::size_t>(signal); j < dataColumns_.size(); j += step) episode.push_back(dataColumns_[j]);
  return episode;
}

std::string AxographFile::SignalTitle(BinaryFile& file, int signal) const {
  for (int c : EpisodeColumns(signal)) {
    const AxographColumn& column = columns_[static_cast<std::size_t>(c)];
    if (column.titleHash != 0) return TitleOf(file, column);
  }
  return {};
}

bool AxographFile::ReadSignal(BinaryFile& file, int signal, const EpisodeCheck& admitEpisodes) {
  signalRead_ = signal >= 0 && signal < period_ ? signal : 0;
  const std::vector<int> episodes = EpisodeColumns(signalRead_);
  std::string refusal;
  if (admitEpisodes && !admitEpisodes(static_cast<int>(episodes.size()), refusal)) return Fail(refusal);
  traceUnit = UnitOfTitle(SignalTitle(file, signalRead_));
  const double prefix = PrefixFactorOf(traceUnit);

  // Every value in the base unit must be a number: a value that the unit's
  // prefix takes beyond the doubles refuses the file, and so do values all
  // of which it takes below them (to 0).
  double largest = 0.0;
  std::string vanished;
  for (int c : episodes) {
    const AxographColumn& column = columns_[static_cast<std::size_t>(c)];
    double beyond = 0.0;
    double below = 0.0;
    if (!ForEachValue(file, column, swap, column.points, [&](double v) {
          const double x = v * prefix;
          if (!std::isfinite(x)) beyond = v;
          else if (x == 0.0 && v != 0.0) below = v;
          else largest = std::max(largest, std::fabs(x));
        }))
      return Fail("column " + std::to_string(c + 1) + " is cut short");
    const std::string held = "column " + std::to_string(c + 1) + " holds ";
    const std::string base = BaseUnitOf(traceUnit);
    if (beyond != 0.0)
      return Fail(held + ShortNumberText(beyond, 6, 2) + " " + traceUnit + ", beyond the largest number of " + base +
                  " a double holds");
    if (below != 0.0 && vanished.empty())
      vanished = held + ShortNumberText(below, 6, 2) + " " + traceUnit + ", below the smallest number of " + base +
                 " a double holds";
  }
  if (largest == 0.0 && !vanished.empty()) return Fail(vanished);
  if (const std::string refusal = TooSmallToScale(largest, 32000.0); !refusal.empty()) return Fail(refusal);
  // All-zero traces keep zeros with a factor of 1.
  const double factor = largest > 0.0 ? 32000.0 / largest : 1.0;
  gain = 1.0 / factor;

  nonFinite = NonFiniteSamples{};
  traces_.assign(episodes.size(), {});
  for (std::size_t e = 0; e < episodes.size(); ++e) {
    const AxographColumn& column = columns_[static_cast<std::size_t>(episodes[e])];
    std::vector<std::int32_t>& trace = traces_[e];
    trace.reserve(static_cast<std::size_t>(column.points));
    if (!ForEachValue(
            file, column, swap, column.points,
            [&](double v) { trace.push_back(static_cast<std::int32_t>(std::nearbyint(v * prefix * factor))); },
            &nonFinite))
      return Fail("column " + std::to_string(episodes[e] + 1) + " is cut short");
  }
  traceCount = static_cast<int>(traces_.size());
  return true;
}

bool AxographFile::GetTraceAsInts(int trace, std::vector<std::int32_t>& out) {
  if (trace < 0 || trace >= traceCount) return false;
  out = std::move(traces_[static_cast<std::size_t>(trace)]);
  return true;
}
