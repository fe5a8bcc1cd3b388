/*
 * Walks a range of records and settles each one, either by a key from the console or, in a run
 * mode, by the test against the last record taken. The caller's flags and sum collect the result,
 * while the loop itself keeps only its position, the number taken, the last record taken and the
 * modes.
 */
#include "noise/RecordSelection.h"

#include <algorithm>

#include "core/recording/Recording.h"

namespace {

std::size_t Index(int i) { return static_cast<std::size_t>(i); }

struct Modes {
  bool rest = false;
  bool automatic = false;
};

void AddShown(const Entry& entry, int channel, bool addLeak, std::vector<double>& sum) {
  const int n = std::min(static_cast<int>(sum.size()), entry.GetNumPoints(channel));
  const std::int32_t* x = entry.GetData(channel);
  const bool leak = addLeak && entry.HasLeak(channel);
  for (int j = 0; j < n; ++j) sum[Index(j)] += static_cast<double>(x[j]) + (leak ? entry.GetLeak(channel)[j] : 0);
}

}  // namespace

// One point over the limit is enough. With margin 6 and a reference variance of 4 the limit is 36
// · 4 = 144, so a difference of 12 passes and 13 is bad.
bool IsBadRecord(const Recording& rec, int channel, int h, int r, const std::vector<double>& referenceVariance,
                 double noiseMargin) {
  const Entry& a = rec.GetEntry(h);
  const Entry& b = rec.GetEntry(r);
  const int n = std::min({a.GetNumPoints(channel), b.GetNumPoints(channel), static_cast<int>(referenceVariance.size())});
  const double threshold = noiseMargin * noiseMargin;
  const std::int32_t* x = a.GetData(channel);
  const std::int32_t* y = b.GetData(channel);
  for (int j = 0; j < n; ++j) {
    const double d = static_cast<double>(x[j]) - y[j];
    if (d * d > threshold * referenceVariance[Index(j)]) return true;
  }
  return false;
}

bool SelectRecords(const Recording& rec, int first, int last, std::vector<std::int32_t>& flags,
                   std::vector<double>& sum, const std::vector<double>& referenceVariance,
                   const SelectionOptions& o, SelectionConsole& console) {
  int taken = 0;
  int lastTaken = -1;
  Modes modes;
  int h = first;
  while (h <= last) {
    const Entry& entry = rec.GetEntry(h);
    const bool addLeak = !(o.showLeakSubtracted && entry.HasLeak(o.channel));
    const bool baselineMode = addLeak && o.subtractBaseline;
    // Cleared before the answer, so that skipping, quitting or stopping leaves the record
    // unselected.
    if (h >= 0 && Index(h) < flags.size()) flags[Index(h)] = 0;
    console.ShowRecord(h, taken, sum, addLeak, baselineMode);
    const bool bad = taken > 1 && IsBadRecord(rec, o.channel, h, lastTaken, referenceVariance, o.noiseMargin);
    if (bad) console.ReportBad();
    console.Prompt(h);

    int key = 0;
    // While running on, a bad record still waits for an answer unless the automatic mode is on
    // too.
    if (modes.rest && (!bad || modes.automatic)) {
      if (console.PollKey() != 0) {
        // A key press ends both modes, and the same record is shown again, now with a question.
        modes = {};
        continue;
      }
      key = bad ? 'n' : 'y';
    } else {
      key = console.WaitKey();
      console.Echo(key);
      if (key == 'r') {
        modes.rest = true;
        key = 'y';
      } else if (key == 'a') {
        modes.automatic = true;
        key = 'y';
      }
    }

    switch (key) {
      case 'y':
        if (h >= 0 && Index(h) < flags.size()) flags[Index(h)] = 1;
        lastTaken = h;
        // Until the first take, sum reaches the console as the caller filled it.
        if (taken == 0) std::fill(sum.begin(), sum.end(), 0.0);
        AddShown(entry, o.channel, addLeak, sum);
        ++taken;
        ++h;
        break;
      case 'q': return false;
      case 's': return true;
      case 'b': h = h > first ? h - 1 : h + 1; break;
      default: ++h; break;
    }
  }
  return true;
}
