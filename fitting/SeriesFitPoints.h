// What the user does with the points of a series fit: which of them take
// part in the fit (exclusion and highlight flags, by point, side, span or
// rectangle), the texts the clipboard commands copy, the points a paste
// reads, and the small "-BOLTZ" file of the Boltzmann parameters.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class SeriesFitRecord;

// Points that every per-point array of the record holds.
int SeriesFitPointCount(const SeriesFitRecord& record);

// --- flags (excluded: 1 leaves the point out of the fit) ---
void SetAllExcluded(SeriesFitRecord& record, bool excluded);
// Point i and every point whose x is <= x_i (left) or >= x_i (right).
void SetExcludedBySide(SeriesFitRecord& record, int i, bool left, bool excluded);
// From the last highlighted point at or before i to the last highlighted
// point at or after i; nothing unless both exist.
void SetExcludedBetweenHighlighted(SeriesFitRecord& record, int i, bool excluded);
void ToggleHighlight(SeriesFitRecord& record, int i);

struct PixelRect {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
// The rectangle commands on the points' pixel positions (corners in any
// order). onlyInside: every point is taken in, then those outside the
// rectangle (outside its x band when !useY) are left out. Otherwise the
// points inside are left out and the others keep their flags.
void MarkPointsInRectangle(SeriesFitRecord& record, PixelRect rect, const std::function<int(double)>& xToPixel,
                           const std::function<int(double)>& yToPixel, bool useY, bool onlyInside);

// --- clipboard texts (lines joined by CR LF, none after the last) ---
// One line per point: x, a tab, y (8 significant digits).
std::string SeriesFitPointsClipboardText(const SeriesFitRecord& record);
// One line per point: y.
std::string SeriesFitYValuesText(const SeriesFitRecord& record);
// One line per point: x, a tab, f(x).
std::string SeriesFitFitPointsText(const SeriesFitRecord& record, const std::function<double(double)>& f);
// One line per (x, y) pair.
std::string CurveText(const std::vector<std::pair<double, double>>& points);

// The points of a pasted text: lines up to the first empty one, each line
// with a blank inside giving (number before it, number after it); other
// lines, and lines whose two fields do not both begin with a finite number
// (a header, a units row), are skipped.
std::vector<std::pair<double, double>> ParseSeriesFitPoints(std::string text);
// Replaces the record's points by the pasted ones (flags kept where the
// arrays are kept) and marks them pasted.
void SetPastedPoints(SeriesFitRecord& record, const std::vector<std::pair<double, double>>& points);

// --- the Boltzmann parameter file ---
// "-BOLTZ" before the extension of the file-name part (cell.dat ->
// cell-BOLTZ.dat), or at the end when that part has none.
std::string BoltzmannFileName(const std::string& documentPath);
// A, c, Vhalf, k, each with 5 significant digits, two blanks and CR LF;
// empty unless the record holds a Boltzmann fit.
std::string BoltzmannFileText(const SeriesFitRecord& record);
