/*
 * Edits the exclusion and highlight flags of a series fit's points, and turns points into text and
 * back. Each loop over the record's points is bounded by SeriesFitPointCount, so a record whose
 * arrays differ in length is handled up to the shortest. The copy functions share one line builder
 * and one number format. A paste goes through ParseSeriesFitPoints first and SetPastedPoints
 * second, and a text that yields no points leaves the record as it was.
 */
#include "fitting/SeriesFitPoints.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/recording/SeriesFitRecord.h"
#include "core/util/NumberText.h"
#include "core/util/TextLines.h"

namespace {

// Copied values are rounded to this many digits, so pasting a copy back need not restore the exact
// doubles.
constexpr int kClipboardDigits = 8;

std::size_t Points(const SeriesFitRecord& r) { return static_cast<std::size_t>(SeriesFitPointCount(r)); }

// Tested while i is still signed: a negative index cast to size_t would become a huge one.
bool InRange(const SeriesFitRecord& r, int i) { return i >= 0 && i < SeriesFitPointCount(r); }

std::string Number(double v) { return SignificantText(v, kClipboardDigits); }

// Lines of `n` points joined by CR LF.
std::string Lines(std::size_t n, const std::function<std::string(std::size_t)>& line) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += "\r\n";
    text += line(i);
  }
  return text;
}

}  // namespace

int SeriesFitPointCount(const SeriesFitRecord& r) {
  // A negative pointCount counts as 0 before the cast. With pointCount 10 and a y of 8 values the
  // result is 8.
  const std::size_t n = r.pointCount > 0 ? static_cast<std::size_t>(r.pointCount) : 0;
  return static_cast<int>(std::min({n, r.x.size(), r.y.size(), r.includeFlags.size(), r.highlightFlags.size()}));
}

// --- flags ---

void SetAllExcluded(SeriesFitRecord& r, bool excluded) {
  // A nonzero includeFlags entry means left out, so excluded is stored without inversion.
  for (std::size_t i = 0; i < Points(r); ++i) r.includeFlags[i] = excluded;
}

void SetExcludedBySide(SeriesFitRecord& r, int i, bool left, bool excluded) {
  if (!InRange(r, i)) return;
  const double xi = r.x[static_cast<std::size_t>(i)];
  // Compares x values, not indices, so the points need not be sorted and those that share x_i
  // change too.
  for (std::size_t j = 0; j < Points(r); ++j)
    if (left ? r.x[j] <= xi : r.x[j] >= xi) r.includeFlags[j] = excluded;
}

void SetExcludedBetweenHighlighted(SeriesFitRecord& r, int i, bool excluded) {
  if (!InRange(r, i)) return;
  const int n = SeriesFitPointCount(r);
  auto lit = [&](int j) { return r.highlightFlags[static_cast<std::size_t>(j)] != 0; };
  // The two searches differ: a is the nearest highlight going down from i, b the first met coming
  // from the end. With highlights at 2, 4, 7 and 9 and i = 5, the span is 4 to 9. A lone highlight
  // at i gives a span of that one point.
  int a = -1;
  for (int j = i; j >= 0 && a < 0; --j)
    if (lit(j)) a = j;
  int b = -1;
  for (int j = n - 1; j >= i && b < 0; --j)
    if (lit(j)) b = j;
  if (a < 0 || b < 0) return;
  for (int j = a; j <= b; ++j) r.includeFlags[static_cast<std::size_t>(j)] = excluded;
}

void ToggleHighlight(SeriesFitRecord& r, int i) {
  if (!InRange(r, i)) return;
  auto& flag = r.highlightFlags[static_cast<std::size_t>(i)];
  // Any nonzero flag counts as lit and goes to 0.
  flag = flag ? 0 : 1;
}

void MarkPointsInRectangle(SeriesFitRecord& r, PixelRect rect, const std::function<int(double)>& xToPixel,
                           const std::function<int(double)>& yToPixel, bool useY, bool onlyInside) {
  // A drag may end left of or above its start; unordered corners would match no point.
  if (rect.x1 > rect.x2) std::swap(rect.x1, rect.x2);
  if (rect.y1 > rect.y2) std::swap(rect.y1, rect.y2);
  for (std::size_t i = 0; i < Points(r); ++i) {
    const int px = xToPixel(r.x[i]);
    const int py = yToPixel(r.y[i]);
    const bool inside = px >= rect.x1 && px <= rect.x2 && (!useY || (py >= rect.y1 && py <= rect.y2));
    // Here every flag is overwritten, so earlier exclusions inside the rectangle are lost.
    if (onlyInside) r.includeFlags[i] = inside ? 0 : 1;
    else if (inside) r.includeFlags[i] = 1;
  }
}

// --- clipboard ---

std::string SeriesFitPointsClipboardText(const SeriesFitRecord& r) {
  return Lines(Points(r), [&](std::size_t i) { return Number(r.x[i]) + "\t" + Number(r.y[i]); });
}

std::string SeriesFitYValuesText(const SeriesFitRecord& r) {
  return Lines(Points(r), [&](std::size_t i) { return Number(r.y[i]); });
}

std::string SeriesFitFitPointsText(const SeriesFitRecord& r, const std::function<double(double)>& f) {
  // f gets the full-precision x; only the printed numbers are rounded.
  return Lines(Points(r), [&](std::size_t i) { return Number(r.x[i]) + "\t" + Number(f(r.x[i])); });
}

std::string CurveText(const std::vector<std::pair<double, double>>& points) {
  return Lines(points.size(), [&](std::size_t i) { return Number(points[i].first) + "\t" + Number(points[i].second); });
}

namespace {

// A point needs two numbers: a line whose fields do not begin with one (a
// header such as "Voltage Current", a units row) holds no point, and
// neither does one whose number overflows or reads "nan".
bool BothFieldsAreFiniteNumbers(const std::string& line) {
  // The search starts at the second character, or at the end of an empty line. Without a blank the
  // second field is empty.
  const auto at = std::find_if(line.begin() + std::min<std::ptrdiff_t>(1, std::ssize(line)), line.end(), IsBlankChar);
  const auto blank = static_cast<std::size_t>(at - line.begin());
  const std::string_view text(line);
  for (std::string_view field : {text.substr(0, blank), text.substr(std::min(blank, text.size()))}) {
    double value = 0.0;
    std::size_t end = 0;
    // Where the number ends is not checked, so text after it in a field does not reject the line
    // here.
    if (!ParseNumberPrefix(field, value, end) || !std::isfinite(value)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::pair<double, double>> ParseSeriesFitPoints(std::string text) {
  std::vector<std::pair<double, double>> points;
  std::string line;
  while (TakeFirstLine(text, line)) {
    std::string trimmed = Trim(line);
    double x = 0.0, y = 0.0;
    if (ParseTwoNumbers(trimmed, x, y) && BothFieldsAreFiniteNumbers(trimmed)) points.emplace_back(x, y);
  }
  return points;
}

void SetPastedPoints(SeriesFitRecord& r, const std::vector<std::pair<double, double>>& points) {
  if (points.empty()) return;
  // Set before AllocPoints: the loop below writes this many entries of x and y unchecked, so both
  // must be that long by then.
  r.pointCount = static_cast<std::int32_t>(points.size());
  r.AllocPoints();
  if (!r.valid) r.valid = 1;
  for (std::size_t i = 0; i < points.size(); ++i) {
    r.x[i] = points[i].first;
    r.y[i] = points[i].second;
  }
  r.pasted = 1;
}

// --- the Boltzmann parameter file ---

std::string BoltzmannFileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  // A dot in a folder name is no extension: "/a.b/cell" has its dot at 2 and its name at 5, giving
  // "/a.b/cell-BOLTZ".
  if (dot == std::string::npos || dot < nameStart) return path + "-BOLTZ";
  return path.substr(0, dot) + "-BOLTZ" + path.substr(dot);
}

std::string BoltzmannFileText(const SeriesFitRecord& r) {
  if (r.fitType != SeriesFitRecord::kBoltzmannFit) return {};
  std::string text;
  // Unlike the clipboard texts, the last line ends in CR LF too.
  for (int k = 0; k < 4; ++k) text += SignificantText(r.coefficients[static_cast<std::size_t>(k)], 5) + "  \r\n";
  return text;
}
