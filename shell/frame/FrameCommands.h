// The menu commands of the analyses. Each feature's handler file lists its
// command ids with the function that runs them, and FrameCommands.cpp joins
// the lists, so that a new feature adds its own file and one line there
// instead of another case in the child frame's switch.
//
// The child frame runs these after its own display commands and before the
// document's and the panes' commands; a pane's context menu offers them too.
#pragma once

#include <span>
#include <vector>

class Splitt;

struct FrameCommand {
  int id;
  void (*run)(Splitt& frame);
};

using FrameCommandList = std::span<const FrameCommand>;

// The command of `id`; nullptr when no feature lists it.
const FrameCommand* FindFrameCommand(int id);

// Every feature's list, for the test that no id is listed twice.
const std::vector<FrameCommandList>& AllFrameCommandLists();

// One list per feature file (shell/<Feature>Commands.cpp), each declared here.
// shell/frame/PrintCommands.cpp: File Print, the direct print, Print Preview.
FrameCommandList PrintCommands();
// shell/traces/AutoScaleKey.cpp: the A key.
FrameCommandList AutoScaleKeyCommands();

// shell/editing/EditingCommands.cpp: the structural editing commands.
FrameCommandList EditingCommands();
// shell/fitting/ParamsCommands.cpp: Settings / Edit Params.
FrameCommandList ParamsCommands();
// shell/formats/ExportCommands.cpp: File / Export, Export Fetchex5.5, the Binary
// exports and LoadBinary, the tree's "Export to file".
FrameCommandList ExportCommands();
// shell/formats/ImportCommands.cpp: the ASCII column imports of the File menu.
FrameCommandList ImportCommands();
// shell/tree/ResultCommands.cpp: results table, noise and spectrum exports,
// envelope ramps, parameter-array commands, the panes' clipboard exports.
FrameCommandList ResultCommands();
// shell/frame/ContextSetCommands.cpp: context sets and the segment-mean export.
FrameCommandList ContextSetCommands();

// shell/noise/NoiseCommands.cpp: noise analysis, variance-mean, spectrum,
// Lorentzians, lag curves, copy variance as trace and their help.
FrameCommandList NoiseCommands();
// shell/noise/NoiseStatsCommands.cpp: the pf/ps and binomial fits of slices.
FrameCommandList NoiseStatsCommands();
// shell/noise/LineFrequencyCommands.cpp: "50 Hz": Remove Freq, the recursive
// filter, the sine mode with its keys, the automatic removals.
FrameCommandList LineFrequencyCommands();
// shell/editing/TransformCommands.cpp: filters, resampling, trace arithmetic, peaks.
FrameCommandList TransformCommands();
// shell/editing/LeakTraceCommands.cpp: leak traces, P/n from flanking entries and
// selected records, baseline points.
FrameCommandList LeakTraceCommands();
// shell/models/PhGradientCommands.cpp: MoreAnalysis / pH Gradients / Construct and Fit.
FrameCommandList PhGradientCommands();
// shell/fitting/ExpFitCommands.cpp: exponential, close-exponential and product fits, Clear fit.
FrameCommandList ExpFitCommands();
// shell/editing/CapacityCommands.cpp: capacity corrections, Rs / Cm from the step
// response, the slow-component area and the tree pane's capacity analyses.
FrameCommandList CapacityCommands();
// shell/singlechannel/SingleChannelCommands.cpp: amplitude histograms, their Gaussian and
// beta fits, level subtraction, idealisation, discarding the baseline.
FrameCommandList SingleChannelCommands();
// shell/editing/BaselineCommands.cpp: baselines, envelope corrections, Adjust IHold.
FrameCommandList BaselineCommands();
// shell/editing/LeakCommands.cpp: Series - Series, the buffer subtractions, Average
// and subtract leak.
FrameCommandList LeakCommands();
// shell/editing/LinearLeakCommands.cpp: ohmic leak by stimulus segments.
FrameCommandList LinearLeakCommands();
// shell/editing/FilteredExpCommands.cpp: the fitted single leak trace and the
// filtered-exponential subtraction.
FrameCommandList FilteredExpCommands();
// shell/editing/ScnCommands.cpp: the SCN protocol leak subtractions and the
// ten-pulse overlay envelope.
FrameCommandList ScnCommands();
// shell/fitting/SeriesFitCommands.cpp: series fit, its settings, its page's menus,
// the series-resistance correction of its points.
FrameCommandList SeriesFitCommands();
// shell/fitting/UserFitCommands.cpp: user-function, filtered, cg, RC and polynomial
// fits, Erev.
FrameCommandList UserFitCommands();
// shell/editing/DerivedTraceCommands.cpp: Calculate Mean, Differentiate, Simple
// Differentiate, Integrate, Subtract Poly and Integrate.
FrameCommandList DerivedTraceCommands();
// shell/models/HiddenMarkovCommands.cpp: Hidden Markov / Idealize and Fit.
FrameCommandList HiddenMarkovCommands();
// shell/models/GatingCellCommands.cpp: the "Gating Cell" menu.
FrameCommandList GatingCellCommands();
// shell/models/AmpHistoModelCommands.cpp: MoreAnalysis / Amp Histo / Fit Model and
// the two several-series fits.
FrameCommandList AmpHistoModelCommands();
// shell/singlechannel/DwellTimeCommands.cpp: dwell times and their fit, level editing,
// the binomial fit, the running open probability.
FrameCommandList DwellTimeCommands();
// shell/singlechannel/PickCommands.cpp: the trace pane's "Pick" menu.
FrameCommandList PickCommands();
