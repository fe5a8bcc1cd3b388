#include "formats/axograph/AxographFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "formats/ChannelUnit.h"
#include "platform/MessageBoxes.h"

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

bool HasSignature(BinaryFile& file, const char* signature) {
  char head[4] = {};
  return file.Read(head, 4) == 4 && std::memcmp(head, signature, 4) == 0;
}

// The readable characters of a title stored as UTF-16 or as bytes.
std::string PlainTitle(const std::vector<unsigned char>& raw) {
  std::string text;
  // The micro sign (0xB5 in Latin-1, 0x00B5 in UTF-16) is kept as the prefix of a unit.
  for (unsigned char c : raw)
    if ((c >= 0x20 && c < 0x7f) || c == 0xB5) text.push_back(static_cast<char>(c));
  return text;
}

// The text inside the last parentheses of a title: "Current (pA)" gives "pA".
std::string UnitOfTitle(const std::string& title) {
  const std::size_t close = title.rfind(')');
  if (close == std::string::npos) return {};
  const std::size_t open = title.rfind('(', close);
  if (open == std::string::npos) return {};
  return title.substr(open + 1, close - open - 1);
}

template <typename T>
std::vector<double> Values(const std::vector<unsigned char>& raw, std::size_t count, bool bigEndian,
                           std::size_t offset = 0) {
  std::vector<double> values(count);
  for (std::size_t i = 0; i < count; ++i)
    values[i] = static_cast<double>(LoadOrder<T>(raw.data() + offset + i * sizeof(T), bigEndian));
  return values;
}

}  // namespace

bool AxographFile::IsAxographFile(BinaryFile& file) { return HasSignature(file, "axgx"); }

bool AxographFile::IsOldAxographFile(BinaryFile& file) { return HasSignature(file, "AxGr"); }

bool AxographFile::ReadInt(BinaryFile& file, std::int32_t& value) {
  unsigned char b[4];
  if (file.Read(b, 4) != 4) return false;
  value = LoadOrder<std::int32_t>(b, swap);
  return true;
}

bool AxographFile::ReadData(BinaryFile& file, std::uint64_t bytes, std::vector<unsigned char>& out) {
  if (bytes > file.BytesLeft()) return false;
  out.assign(static_cast<std::size_t>(bytes), 0);
  return file.Read(out.data(), out.size()) == out.size();
}

bool AxographFile::ReadFile(BinaryFile& file) {
  const std::uint64_t start = file.GetPosition();
  if (IsOldAxographFile(file)) {
    AlertBox("This is an old AxoGraph file (\"AxGr\"), which cannot be read. Save it as an AxoGraph X file.");
    return false;
  }
  file.Seek(start);
  if (!IsAxographFile(file)) return false;
  seriesColumn = false;
  pointCounts.clear();
  columns.clear();
  titles_.clear();

  unsigned char b[4];
  if (file.Read(b, 4) != 4) return false;
  const std::int32_t littleVersion = LoadLE<std::int32_t>(b);
  swap = littleVersion > 100 || littleVersion < 0;
  std::int32_t columnCount = 0;
  if (!ReadInt(file, columnCount)) return false;
  if (columnCount < 0 || static_cast<std::uint64_t>(columnCount) > file.BytesLeft() / kColumnHeaderBytes) {
    AlertBox("could not read column");
    return false;
  }
  for (std::int32_t c = 0; c < columnCount; ++c) {
    if (!ReadColumn(file)) {
      AlertBox("could not read column");
      return false;
    }
  }
  timeInSeconds = !titles_.empty() && titles_[0].find("(s)") != std::string::npos;
  if (!seriesColumn) {
    if (columns.empty() || columns[0].size() < 2) return false;
    sampleInterval = columns[0][1] - columns[0][0];
  }
  if (!std::isfinite(sampleInterval) || sampleInterval <= 0.0) return false;

  traceCount = (columnCount - 1) / 2;
  if (traceCount <= 0) return false;
  traceUnit.clear();
  for (int a = 0; a < traceCount; ++a) {
    const auto from = static_cast<std::size_t>(2 * a + 1);
    pointCounts[static_cast<std::size_t>(a)] = pointCounts[from];
    columns[static_cast<std::size_t>(a)] = columns[from];
    const std::string unit = UnitOfTitle(titles_[from]);
    if (traceUnit.empty() && !BaseUnitOf(unit).empty()) traceUnit = unit;
    const double factor = PrefixFactorOf(unit);
    if (factor != 1.0)
      for (double& v : columns[static_cast<std::size_t>(a)]) v *= factor;
  }

  double largest = 0.0;
  for (int a = 0; a < traceCount; ++a)
    for (double& v : columns[static_cast<std::size_t>(a)]) {
      if (!std::isfinite(v)) v = 0.0;
      largest = std::max(largest, std::fabs(v));
    }
  // All-zero traces keep their zeros with a factor of 1.
  const double factor = largest > 0.0 ? 32000.0 / largest : 1.0;
  gain = 1.0 / factor / 1e-12;
  for (int a = 0; a < traceCount; ++a)
    for (double& v : columns[static_cast<std::size_t>(a)]) v *= factor;
  return true;
}

bool AxographFile::ReadColumn(BinaryFile& file) {
  std::int32_t n = 0, type = 0, titleLength = 0;
  if (!ReadInt(file, n) || !ReadInt(file, type) || !ReadInt(file, titleLength)) return false;
  if (n < 0 || titleLength < 0) return false;
  std::vector<unsigned char> raw;
  if (!ReadData(file, static_cast<std::uint64_t>(titleLength), raw)) return false;
  titles_.push_back(PlainTitle(raw));

  const auto count = static_cast<std::size_t>(n);
  const auto points = static_cast<std::uint64_t>(n);
  std::vector<double> values;
  switch (type) {
    case kShortColumn:
      if (!ReadData(file, 2 * points, raw)) return false;
      values = Values<std::int16_t>(raw, count, swap);
      break;
    case kIntColumn:
      if (!ReadData(file, 4 * points, raw)) return false;
      values = Values<std::int32_t>(raw, count, swap);
      break;
    case kFloatColumn:
      if (!ReadData(file, 4 * points, raw)) return false;
      values = Values<float>(raw, count, swap);
      break;
    case kDoubleColumn:
      if (!ReadData(file, 8 * points, raw)) return false;
      values = Values<double>(raw, count, swap);
      break;
    case kScaledShortColumn: {
      if (!ReadData(file, 16 + 2 * points, raw)) return false;
      const double scale = LoadOrder<double>(raw.data(), swap);
      const double offset = LoadOrder<double>(raw.data() + 8, swap);
      values = Values<std::int16_t>(raw, count, swap, 16);
      for (double& v : values) v = v * scale + offset;
      break;
    }
    case kSeriesColumn: {
      if (!ReadData(file, 16, raw)) return false;
      // A series column stores no points; its count still has to be one
      // that a data column of this file could hold.
      if (points > file.GetLength() / 2) return false;
      seriesColumn = true;
      sampleInterval = LoadOrder<double>(raw.data() + 8, swap);
      values.assign(count, 0.0);
      break;
    }
    default:
      // Without a known type the column's length is unknown, and every
      // later column would be misread.
      return false;
  }
  pointCounts.push_back(n);
  columns.push_back(std::move(values));
  return true;
}

bool AxographFile::GetTraceAsInts(int trace, std::vector<std::int32_t>& out) const {
  if (trace < 0 || trace >= traceCount) return false;
  const std::vector<double>& values = columns[static_cast<std::size_t>(trace)];
  out.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = static_cast<std::int32_t>(std::trunc(values[i]));
  return true;
}
