/*
 * Keeps index and value pairs in index order, draws straight lines through them and stores them in
 * the analysis file. Both ways of adding sort the list first if it is out of order, and set valid;
 * the file reader keeps the order it finds. Interpolate walks the list front to back without
 * sorting, so it relies on that order. The valid flag is held apart from the items: it can be set
 * on an empty list.
 */
#include "core/recording/BaselinePoints.h"

#include <algorithm>

#include "core/recording/FileFields.h"

namespace {

bool ByIndex(const BaselinePoint& a, const BaselinePoint& b) { return a.index < b.index; }

}  // namespace

void BaselinePoints::AddPoint(int index, int value) {
  int count = Count();
  if (capacity_ < count + 1) {
    // The first point makes room for 7; the eighth, at count 7, makes it 21.
    capacity_ = 2 * count + 7;
    items.reserve(static_cast<std::size_t>(capacity_));
  }
  // A list read from a file is taken as it was written: it is put in order
  // before the first point goes in.
  if (!std::is_sorted(items.begin(), items.end(), ByIndex)) Sort();
  const BaselinePoint point{index, value};
  items.insert(std::upper_bound(items.begin(), items.end(), point, ByIndex), point);
  valid = 1;
}

// `points` must not view this list's own items, since reserve and insert can move them.
void BaselinePoints::AddPoints(std::span<const BaselinePoint> points) {
  if (points.empty()) return;
  if (!std::is_sorted(items.begin(), items.end(), ByIndex)) Sort();
  const std::size_t count = items.size();
  if (capacity_ < static_cast<long long>(count + points.size())) {
    capacity_ = static_cast<int>(2 * (count + points.size()) + 7);
    items.reserve(static_cast<std::size_t>(capacity_));
  }
  items.insert(items.end(), points.begin(), points.end());
  const auto added = items.begin() + static_cast<std::ptrdiff_t>(count);
  if (!std::is_sorted(added, items.end(), ByIndex)) std::stable_sort(added, items.end(), ByIndex);
  // Stable: of equal indices the points already there come first.
  std::inplace_merge(items.begin(), added, items.end(), ByIndex);
  valid = 1;
}

int BaselinePoints::DeletePoint(int i) {
  if (i < 0 || i >= Count()) return 0;
  items.erase(items.begin() + i);
  return 1;
}

void BaselinePoints::Sort() {
  std::stable_sort(items.begin(), items.end(), ByIndex);
}

// j runs on from one segment into the next, so no sample is written twice. With points (10, 100)
// and (20, 200), samples 0 to 10 get 100, sample 15 gets 100 + 100 * 5 / 10 = 150, and samples
// from 21 on get 200. The cast drops the fraction.
void BaselinePoints::Interpolate(std::span<std::int32_t> values) const {
  if (values.empty() || items.empty()) return;
  const long long n = static_cast<long long>(values.size());
  const BaselinePoint& first = items.front();
  long long j = 0;
  for (; j < n && j <= first.index; ++j) values[static_cast<std::size_t>(j)] = first.value;
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    const BaselinePoint& a = items[i];
    const BaselinePoint& b = items[i + 1];
    // The tiny addend keeps two points at one index from dividing by zero.
    const double rise = static_cast<double>(b.value) - a.value;
    const double run = static_cast<double>(b.index) - a.index + 1e-100;
    for (; j < n && j <= b.index; ++j) {
      values[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(a.value + rise * (j - a.index) / run);
    }
  }
  for (; j < n; ++j) values[static_cast<std::size_t>(j)] = items.back().value;
}

void BaselinePoints::CopyTo(BaselinePoints& other) const {
  if (!valid) {
    other.valid = 0;
    return;
  }
  // Clearing `other` would empty the source too if both were one list.
  if (&other == this) return;
  other.items.clear();
  other.capacity_ = 0;
  other.AddPoints(items);
  // AddPoints returns early when there are no points, so a valid but empty list gets its flag
  // here.
  other.valid = valid;
}

void BaselinePoints::Clear() {
  valid = 0;
  items.clear();
  items.shrink_to_fit();
  capacity_ = 0;
}

bool BaselinePoints::ReadFromFile(BinaryFile& file, std::uint64_t& position, int version, FileReadError* error) {
  using namespace filefields;
  if (!Read(file, position, valid)) return false;
  if (!valid) return true;
  std::int32_t count = 0;
  if (!Read(file, position, count)) return false;
  FileReadError ignored;
  FileReadError& why = error ? *error : ignored;
  if (count < 0) return why.Fail("ERROR 3 in BaselinePoints::ReadFromFile", "Alert");
  // Comes before the items are sized from count. One point takes 4 bytes of index plus the sample
  // width of the version.
  if (!CheckCount(file, position, count, 4 + static_cast<std::uint64_t>(SampleWidth(version)),
                  "number of baseline points", error)) {
    return false;
  }
  if (count > capacity_) capacity_ = 2 * count;
  items.assign(static_cast<std::size_t>(count), BaselinePoint{});
  items.reserve(static_cast<std::size_t>(capacity_));
  for (BaselinePoint& p : items) {
    // A failure here leaves the list at its full count, with the unread points still zero.
    if (!Read(file, position, p.index) || !ReadSample(file, position, version, p.value)) return false;
  }
  return true;
}

void BaselinePoints::WriteToFile(BinaryFile& file, std::uint64_t& position, int version) const {
  using namespace filefields;
  Write(file, position, valid);
  if (!valid) return;
  Write<std::int32_t>(file, position, Count());
  for (const BaselinePoint& p : items) {
    Write(file, position, p.index);
    WriteSample(file, position, version, p.value);
  }
}
