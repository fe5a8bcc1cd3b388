/*
 * Collects sweeps with faulty traces while a file is read and turns them into at most two notices,
 * one for cut traces and one for empty ones. Texts builds the wording anew on each call and
 * changes nothing, so Show can be called after it.
 */
#include "formats/heka/TracePointNotices.h"

#include "platform/MessageBoxes.h"

void TracePointNotices::Cut(int series, int sweep, long long kept, long long stated) {
  // The empty list marks the first cut, whose numbers serve as the example in the notice: Cut(0,
  // 4, 900, 1000) gives "sweep 5: 900 of 1000 points".
  if (cutSeries_.empty()) {
    firstCutSweep_ = sweep;
    firstKept_ = kept;
    firstStated_ = stated;
  }
  cutSeries_.push_back(series);
}

std::vector<std::string> TracePointNotices::Texts() const {
  std::vector<std::string> texts;
  if (!cutSeries_.empty()) {
    // The first sweep shows how much was cut; the count says how often.
    const std::string done = "they were cut there (sweep " + std::to_string(firstCutSweep_ + 1) + ": " +
                             std::to_string(firstKept_) + " of " + std::to_string(firstStated_) + " points)";
    SweepNotice cut("Traces that state more points than lie before the next trace or the end of the data", done,
                    done);
    for (int series : cutSeries_) cut.Add(series);
    texts.push_back(cut.Text());
  }
  if (empty_.Count() > 0) texts.push_back(empty_.Text());
  return texts;
}

void TracePointNotices::Show() const {
  for (const std::string& text : Texts()) AlertBox(text);
}
