/*
 * Two dialogs that collect the inputs for simulating and fitting amplitude histograms. Their
 * constructors create the fields and DoDataExchange binds them by the same ids, with one helper
 * pair serving the controls common to both. The settings are edited as a copy, whereas the rows of
 * the second dialog hold pointers, so its exchange writes take flags and frequencies straight into
 * the caller's data.
 */
#include "shell/models/HistogramFitDialogs.h"

using namespace histogram_fit_controls;

namespace {

void AddCommonControls(platform::Dialog& d, bool withFilter) {
  if (withFilter) d.AddEdit(kFilterFrequency, "Gauss Filter frequency to apply", 10);
  d.AddEdit(kChannels, "Number of channels", 8);
  d.AddEdit(kFold, "fold events to simulate for fit", 8);
  d.AddEdit(kIterations, "no of iterations", 8);
  d.AddEdit(kStepSize, "step size", 8);
  d.AddEdit(kVoltage, "Voltage (in mV)", 10);
  d.AddCheck(kLogFit, "Log Fit");
}

void BindCommon(platform::DataExchange& dx, VudSettings& s, bool& logFit) {
  dx.Int(kChannels, s.SimulationChannels);
  dx.Int(kFold, s.FoldEventsToSimulate);
  dx.Int(kIterations, s.MaxIter);
  dx.Double(kStepSize, s.StepSize);
  dx.Double(kVoltage, s.SimulationVoltage);
  dx.Check(kLogFit, logFit);
}

}  // namespace

DiagSimulateAmpHist::DiagSimulateAmpHist(const VudSettings& source, bool log)
    : Dialog(kResourceId, "Simulate Amplitude Histogram"), settings(source), logFit(log) {
  AddCommonControls(*this, true);
}

void DiagSimulateAmpHist::DoDataExchange(platform::DataExchange& dx) {
  dx.Double(kFilterFrequency, settings.SimulationFilterFrequency);
  BindCommon(dx, settings, logFit);
}

DiagSimulateSeveralFilteredAmpHistos::DiagSimulateSeveralFilteredAmpHistos(const VudSettings& source,
                                                                           std::vector<Row> rows)
    : Dialog(kResourceId, "Simulate differently filtered amplitude histograms"), settings(source), rows_(std::move(rows)) {
  // The scratch arrays have kRows elements, so further series are dropped: of 25, the last 4 get
  // no row.
  if (rows_.size() > static_cast<std::size_t>(kRows)) rows_.resize(kRows);
  for (int i = 0; i < kRows; ++i) {
    AddCheck(TakeId(i), "Take");
    AddEdit(FrequencyId(i), "Filtered at (Hz)", 10);
    AddEdit(NameId(i), "Series", 16);
    ReadOnlyInLayout(NameId(i));
  }
  AddCommonControls(*this, false);
}

void DiagSimulateSeveralFilteredAmpHistos::DoDataExchange(platform::DataExchange& dx) {
  for (int i = 0; i < kRows; ++i) {
    const std::size_t u = static_cast<std::size_t>(i);
    // Only take is tested, so a row that sets it must set frequency too. With 5 complete series,
    // rows 5 to 20 use the scratch arrays.
    const bool bound = u < rows_.size() && rows_[u].take;
    dx.Check(TakeId(i), bound ? *rows_[u].take : scratchTake_[u]);
    dx.Double(FrequencyId(i), bound ? *rows_[u].frequency : scratchFrequency_[u]);
    // A local copy: the exchange cannot change the stored name.
    std::string name = u < rows_.size() ? rows_[u].name : std::string();
    dx.Text(NameId(i), name);
  }
  BindCommon(dx, settings, logFit);
}

bool DiagSimulateSeveralFilteredAmpHistos::OnInitDialog() {
  bool logFitTaken = false;
  for (int i = 0; i < kRows; ++i) {
    const std::size_t u = static_cast<std::size_t>(i);
    if (u < rows_.size() && rows_[u].take) {
      // One box stands for all series and starts with the first flag found among the bound rows.
      if (!logFitTaken && rows_[u].logFit) {
        logFit = *rows_[u].logFit != 0;
        logFitTaken = true;
      }
      continue;
    }
    EnableControl(TakeId(i), false);
    EnableControl(FrequencyId(i), false);
  }
  return Dialog::OnInitDialog();
}

void DiagSimulateSeveralFilteredAmpHistos::OnOK() {
  Dialog::OnOK();
  // While the dialog stays open, no log-fit flag is written; afterwards only taken rows receive it
  // and the others keep theirs.
  if (!Ended()) return;
  for (const Row& row : rows_)
    if (row.take && *row.take && row.logFit) *row.logFit = logFit ? 1 : 0;
}
