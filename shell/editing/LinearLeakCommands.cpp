// The child frame's linear (ohmic) leak subtractions: the conductance from
// the sweep's own current in one segment (Erev 0 or asked, with or without
// A[0] samples of boundary offset), from the coefficients A[0] + A[1] V,
// or from a line fitted to the currents of a few sweeps of the range.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/util/NumberText.h"
#include "editing/LinearLeak.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/FrameCommands.h"
#include "shell/editing/LeakCommands.h"
#include "shell/editing/LeakDialogs.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

using platform::WaitCursor;
using namespace leak_command;

// Subtracts a straight-line leak from a range of entries, with the leak current coming from a
// segment, from stored coefficients or from a fitted line. Each handler sets the command title,
// takes the record range and then calls an engine, which returns a refusal text, empty on success.
// The segment commands meet in SubtractOhmicLeak; the other two give SubtractSegmentLeak a
// function from mV to leak current in samples. The backup into the trace clipboard travels as a
// callback, so the engine decides when it runs. Channel, cursors and coefficients are read from
// mainFrame_.live, and EndRangeEdit is reached only after success.
constexpr FrameCommand kCommands[] = {
    {kLeakSeg0Erev0, [](Splitt& f) { f.OnLeakSeg0Erev0(); }},
    {kLeakSeg0Erev0Offset, [](Splitt& f) { f.OnLeakSeg0Erev0Offset(); }},
    {kLeakFromSegment, [](Splitt& f) { f.OnLeakFromSegment(); }},
    {kLeakFromSegmentOffset, [](Splitt& f) { f.OnLeakFromSegmentOffset(); }},
    {kLinearLeakFromCoefficients, [](Splitt& f) { f.OnLinearLeakFromCoefficients(); }},
    {kLinearLeakFromIV, [](Splitt& f) { f.OnLinearLeakFromIV(); }},
};

// Shown in two cases: a range of one entry, refused before the dialog opens, and a range that the
// chosen leak entries fill completely, known only after the dialog.
constexpr const char* kLeakEntriesOnlyMessage =
    "Subtract linear leak - from IV takes the leak line from the first or last entries of the range, and this "
    "range holds no other entry to correct: select the series, or a range of entries that holds the leak steps "
    "and the entries to correct";

// True means there was a text and the user has seen it, so a caller can show the message and leave
// in one statement.
bool Refused(const std::string& text) {
  if (text.empty()) return false;
  MessageBoxText(text, "Sorry");
  return true;
}

// A[0] as whole samples of boundary offset.
int OffsetSamples(const VudSettings& live) { return static_cast<int>(std::trunc(std::clamp(live.A[0], -1e9, 1e9))); }

// "Leak segment" and "reversal potembtial of leak (in mV)"; false on Cancel
// or a segment the series does not have (after its message).
bool AskSegmentAndReversal(int segmentCount, int& segment, double& erev) {
  // The values set here are also the starting answers of the two questions.
  segment = 0;
  erev = 0.0;
  InputQuery query;
  if (query.AskInt(segment, "Leak segment") != platform::IDOK) return false;
  // Refused is true for a non-empty text, so its negation shows the message and returns false at
  // once.
  if (segment < 0) return !Refused("leak segment <0");
  // Segments count from 0: with three segments the answers 0 to 2 pass and 3 is refused, before
  // the reversal potential is asked.
  if (segment >= segmentCount) return !Refused("Leak segment too large");
  return query.AskDouble(erev, "reversal potembtial of leak (in mV)") == platform::IDOK;
}

}  // namespace

FrameCommandList LinearLeakCommands() { return kCommands; }

void Splitt::SubtractOhmicLeak(int segment, double erevMilliVolt, int first, int last, int offsetSamples) {
  Recording& rec = document_.recording;
  const int series = rec.FindSeriesOfEntry(first);
  const VudSettings& live = mainFrame_.live;
  // One scale, that of the series holding the first entry, serves the whole range. Dividing a
  // current by it gives sample units, which is what the engine works on.
  const double scale = rec.GetSeriesScale(series, live.GetChannel());
  const auto current = [&](int entry) {
    return document_.MeanBetweenPositions(entry, live.Cursor[0], live.Cursor[1], nullptr) / scale;
  };
  // The leading :: selects the engine; without it the name would find this method itself. A
  // refusal returns here, so the edit is not closed as a successful one.
  if (Refused(::SubtractOhmicLeak(rec, segment, erevMilliVolt, first, last, offsetSamples, current, live.GetChannel(),
                                  [&] { mainFrame_.CopyEntriesToClipboard(first, last, series, rec, true); })))
    return;
  EndRangeEdit({});
}

void Splitt::OnLeakSeg0Erev0() {
  mainFrame_.commandTitle = "Subtract leak with: Erev = 0 and based on segment 0";
  if (!GetRecordRange(0)) return;
  SubtractOhmicLeak(0, 0.0, firstRecord, lastRecord, 0);
}

void Splitt::OnLeakSeg0Erev0Offset() {
  mainFrame_.commandTitle = "Leak subtraction (Seg0 erev0 including offset)";
  if (!GetRecordRange(0)) return;
  // A[0] is cut towards zero, so 2.7 gives 2 and -2.7 gives -2. It is first limited to a billion
  // either way, which keeps the conversion inside an int.
  SubtractOhmicLeak(0, 0.0, firstRecord, lastRecord, OffsetSamples(mainFrame_.live));
}

void Splitt::OnLeakFromSegment() {
  mainFrame_.commandTitle = "Subtract leak based on baseline";
  if (!GetRecordRange(1)) return;
  int segment = 0;
  double erev = 0.0;
  // The segment limit comes from rangeSeries, so this question can be asked only after the range
  // has been taken.
  if (!AskSegmentAndReversal(document_.recording.GetSeries(rangeSeries).GetSegmentCount(), segment, erev)) return;
  SubtractOhmicLeak(segment, erev, firstRecord, lastRecord, 0);
}

void Splitt::OnLeakFromSegmentOffset() {
  mainFrame_.commandTitle = "Sub. leak based on segments (including offset)";
  if (!GetRecordRange(1)) return;
  int segment = 0;
  double erev = 0.0;
  if (!AskSegmentAndReversal(document_.recording.GetSeries(rangeSeries).GetSegmentCount(), segment, erev)) return;
  // Differs from OnLeakFromSegment only in passing A[0] as the offset instead of 0.
  SubtractOhmicLeak(segment, erev, firstRecord, lastRecord, OffsetSamples(mainFrame_.live));
}

void Splitt::OnLinearLeakFromCoefficients() {
  mainFrame_.commandTitle = "Linear leak subtraction based on coefficients";
  if (!GetRecordRange(0)) return;
  Recording& rec = document_.recording;
  const VudSettings& live = mainFrame_.live;
  const int first = firstRecord, last = lastRecord, series = rangeSeries;
  // This scale is read from the first entry of the range, not from its series, and is applied to
  // all entries.
  const double scale = rec.GetEntry(first).GetScale(live.GetChannel());
  const double a0 = live.A[0], a1 = live.A[1];
  // The coefficients describe a current in physical units, and the division turns it into samples.
  // With A[0] = 0, A[1] = 2e-12 and a scale of 1e-12, a step to -80 mV gives -160 samples of leak.
  if (Refused(SubtractSegmentLeak(
          rec, first, last, [&](double mV) { return (a0 + a1 * mV) / scale; }, live.GetChannel(),
          [&] { mainFrame_.CopyEntriesToClipboard(first, last, series, rec, true); })))
    return;
  EndRangeEdit({});
  // This command and the fitted-line one also run the tree's selection handler after the edit; the
  // segment commands do not.
  tree_->OnSelectionChanged(false, true);
}

void Splitt::OnLinearLeakFromIV() {
  mainFrame_.commandTitle = "Linear leak subtraction based on single sweep";
  if (!GetRecordRange(0)) return;
  // The leak entries are the first or last entries of the range; a range
  // that holds nothing else would be corrected by a line through its own
  // currents, ionic ones included.
  if (firstRecord == lastRecord) {
    Refused(kLeakEntriesOnlyMessage);
    return;
  }
  Recording& rec = document_.recording;
  const int first = firstRecord, last = lastRecord, series = rangeSeries;
  VudSettings& live = mainFrame_.live;
  // Copied and checked before the dialog; the loop below measures voltages in this segment.
  const int segment = live.RelevantSegment;
  if (segment < 0 || segment >= rec.GetSeries(series).GetSegmentCount()) {
    Refused("The relevant segment is not a segment of this series");
    return;
  }
  DiagLinearLeak dialog;
  // The dialog edits a copy of the settings, so Cancel leaves the live ones untouched.
  dialog.settings = live;
  if (dialog.DoModal() != platform::IDOK) return;
  live = dialog.settings;
  const auto [a, b] = LinearLeakEntryRange(live.LinearLeakEntries, first, last);
  // For a range of 4 to 9, leak entries 4 to 5 leave four others to correct, while 4 to 9 leave
  // none and are refused.
  if (a == first && b == last) {
    Refused(kLeakEntriesOnlyMessage);
    return;
  }
  WaitCursor wait;
  const double scale = rec.GetSeriesScale(series, live.GetChannel());
  std::vector<double> milliVolts, currents;
  for (int e = a; e <= b; ++e) {
    const double x = rec.GetXValue(e, rec.GetSeries(series).firstEntry, series, {segment, true});
    // Voltages closer to zero than 1e-6 are replaced by 1e-6, whatever their sign, so the fit
    // never receives an exact zero.
    milliVolts.push_back(std::fabs(x) < 1e-6 ? 1e-6 : x);
    // Currents enter the fit in sample units, so the fitted slope is in samples per mV.
    currents.push_back(document_.MeanBetweenPositions(e, live.Cursor[2], live.Cursor[3], nullptr) / scale);
  }
  const LeakLine line = FitLeakLine(milliVolts, currents);
  // A failed fit ends the command before the subtraction is called, so no sample has been changed.
  if (Refused(line.message)) return;
  // The engine gets the whole range, leak entries included. With a slope of 2 samples per mV and a
  // reversal of -10 mV, a step to -60 mV gives -100 samples. The text is kept in a variable
  // because one refusal is reworded below.
  std::string refusal = SubtractSegmentLeak(
      rec, first, last, [&](double mV) { return (mV - line.erevMilliVolt) * line.slope; }, live.GetChannel(),
      [&] { mainFrame_.CopyEntriesToClipboard(first, last, series, rec, true); });
  // Samples beyond 32 bits mean a leak line far beyond the data's currents.
  if (refusal == kSampleRangeMessage)
    refusal = "The leak line fitted to entries " + std::to_string(a + 1) + " to " + std::to_string(b + 1) + " (" +
              ShortNumberText(line.slope * scale * 1e12, 4) + " pA/mV, Erev " +
              ShortNumberText(line.erevMilliVolt, 4) +
              " mV) gives leak currents beyond the range of the samples: check the relevant segment and the "
              "green cursors, between which the leak current is measured";
  if (Refused(refusal)) return;
  EndRangeEdit({});
  tree_->OnSelectionChanged(false, true);
}
