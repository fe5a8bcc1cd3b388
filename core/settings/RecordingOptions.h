// What reading and editing recordings take from the live settings.
#pragma once

#include "core/recording/AnalysisFile.h"
#include "core/recording/VarMeanRecord.h"

class VudSettings;

// The defaults of a reset variance-mean record.
VarMeanDefaults VarMeanDefaultsOf(const VudSettings& settings);

// Options of the analysis-file reader: those defaults, and series-fit
// function texts checked with the expression parser.
AnalysisFileOptions AnalysisFileOptionsOf(const VudSettings& settings);
