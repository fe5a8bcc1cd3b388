/*
 * The input dialog of the line-frequency fit: the constructor lays out the controls and
 * DoDataExchange binds each by its id, so a new field needs an entry in both. Most values live in
 * settings, but from, to and useAllEntries are members of the dialog itself, and an opener has to
 * handle them separately.
 */
#include "shell/noise/LineFreqDiag.h"

LineFreqDiag::LineFreqDiag() : Dialog(kResourceId, "Line freq.") {
  AddEdit(kAmplitudeId, "Initial value Amplitude", 12);
  AddEdit(kIterationsId, "Number of iterations", 8);
  AddEdit(kPhaseId, "Initial value phase", 12);
  AddEdit(kFrequencyId, "Initial value Freq.", 12);
  AddCheck(kFitFrequencyId, "Fit Frequency");
  AddEdit(kRoundsId, "Number of rounds", 8);
  AddEdit(kStepSizeId, "Step size", 8);
  AddEdit(kFromId, "from", 8);
  AddEdit(kToId, "to", 8);
  AddCheck(kUseAllId, "Use all entries");
  AddStatic(0, "Apply also to entries starting from");
  // Shares its caption with kFromId but is bound to settings.LineFitFrom; the static text before
  // it tells the two apart.
  AddEdit(kApplyFromId, "from", 8);
  AddCheck(kApplyAlsoId, "Apply also");
  AddCheck(kWholeFileId, "Whole file");
  AddEdit(kSupportPointsId, "N Stuetzpunkte (nur fuer BV-fit)", 8);
}

void LineFreqDiag::DoDataExchange(platform::DataExchange& dx) {
  dx.Double(kAmplitudeId, settings.LineFitAmplitude);
  dx.Int(kIterationsId, settings.LineFitIterations);
  dx.Double(kPhaseId, settings.LineFitPhase);
  dx.Double(kFrequencyId, settings.LineFrequency);
  dx.Check(kFitFrequencyId, settings.LineFitFrequency);
  dx.Int(kRoundsId, settings.LineFitRounds);
  dx.Double(kStepSizeId, settings.StepSize);
  dx.Int(kFromId, from);
  dx.Int(kToId, to);
  dx.Check(kUseAllId, useAllEntries);
  dx.Int(kApplyFromId, settings.LineFitFrom);
  dx.Check(kApplyAlsoId, settings.LineFitApplyAlso);
  dx.Check(kWholeFileId, settings.LineFitWholeFile);
  dx.Int(kSupportPointsId, settings.SupportPoints);
}
