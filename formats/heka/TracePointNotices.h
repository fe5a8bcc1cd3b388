// Traces whose stated point count the data do not bear out, as the
// PatchMaster and Pulse readers find them sweep by sweep: those cut where
// the next trace (or the data) begins or ends, and those that state no
// point at all. Each fault is said once for the whole file, with the number
// of sweeps it touched, so that no count is cut or emptied in silence.
#pragma once

#include <string>
#include <vector>

#include "formats/ReaderSupport.h"

class TracePointNotices {
 public:
  // Sweep `sweep` (counted from 0 over the file) of series `series`
  // (counted from 0) has a trace cut to `kept` of the `stated` points.
  // Call once per sweep, with the first trace cut.
  void Cut(int series, int sweep, long long kept, long long stated);
  // A sweep of series `series` has a trace that states 0 points. Once per sweep.
  void Empty(int series) { empty_.Add(series); }

  // The notices, the empty ones left out.
  std::vector<std::string> Texts() const;
  // Shows each notice in the "Alert" box.
  void Show() const;

 private:
  SweepNotice empty_{"Traces that state 0 points", "its entry holds no samples for them",
                     "their entries hold no samples for them"};
  std::vector<int> cutSeries_;  // the series of every cut sweep, in file order
  int firstCutSweep_ = 0;
  long long firstKept_ = 0, firstStated_ = 0;
};
