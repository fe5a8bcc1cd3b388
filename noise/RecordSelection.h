// The interactive choice of records for the noise analysis and the
// spectrum: each record of the range is shown (over the mean of the records
// taken so far) and the user answers with a key: y take, n skip, b back,
// q quit, s stop (the rest not taken), r run on (take every good record
// without asking), a automatic (together with r: skip bad records too).
// After the second record taken, a record is bad when at any point its
// squared difference from the last record taken exceeds margin² times the
// reference variance of that point.
//
// The engine keeps the state; the console shows and asks.
#pragma once

#include <cstdint>
#include <vector>

class Recording;

class SelectionConsole {
 public:
  virtual ~SelectionConsole() = default;
  // Record h is shown over the mean of the t records taken (sum / t);
  // addLeak: shown with its leak trace added back; baselineMode: shown
  // (and the mean) less the baseline between the red cursors.
  virtual void ShowRecord(int h, int taken, const std::vector<double>& sum, bool addLeak, bool baselineMode) = 0;
  virtual void ReportBad() = 0;
  virtual void Prompt(int h) = 0;
  // The key typed as an answer (shown under the prompt).
  virtual void Echo(int key) = 0;
  // Waits for one of s, y, n, q, a, r, b, g, space.
  virtual int WaitKey() = 0;
  // The key held or pressed now; 0 for none.
  virtual int PollKey() = 0;
};

struct SelectionOptions {
  int channel = 0;
  bool showLeakSubtracted = true;  // "Show leak subtracted traces for the selection"
  bool subtractBaseline = true;    // "If not: subtract baseline"
  double noiseMargin = 6.0;        // in SDs
};

// flags (one per entry of the recording) get 1 for each record taken in
// first..last; sum (the records' point count) the sum of the records taken
// as shown. False when the user quit with q.
bool SelectRecords(const Recording& rec, int first, int last, std::vector<std::int32_t>& flags,
                   std::vector<double>& sum, const std::vector<double>& referenceVariance,
                   const SelectionOptions& options, SelectionConsole& console);

// Whether record h is bad against record r.
bool IsBadRecord(const Recording& rec, int channel, int h, int r, const std::vector<double>& referenceVariance,
                 double noiseMargin);
