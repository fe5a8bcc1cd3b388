/*
 * Turns live settings into the option records that the recording code takes, with the
 * variance-mean defaults nested in the file options.
 */
#include "core/settings/RecordingOptions.h"

#include "core/expression/FunctionParser.h"
#include "core/settings/VudSettings.h"

VarMeanDefaults VarMeanDefaultsOf(const VudSettings& settings) {
  VarMeanDefaults d;
  d.background = settings.BackgroundNoise;
  d.singleChannelCurrent = settings.SingleChannelCurrent;
  d.numberOfChannels = settings.NumberOfChannels;
  d.leak = settings.NoiseLeak;
  d.openChannels = settings.OpenChannelNoise;
  return d;
}

AnalysisFileOptions AnalysisFileOptionsOf(const VudSettings& settings) {
  AnalysisFileOptions options;
  options.varMeanDefaults = VarMeanDefaultsOf(settings);
  // Captures nothing, so it may outlive the settings; a null parse result means invalid.
  options.functionIsValid = [](const std::string& text) { return FunctionParser().Parse(text) != nullptr; };
  return options;
}
