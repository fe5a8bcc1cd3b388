// A recording that uses every field the analysis file stores: two series of
// three entries, two channels with leak traces, baseline points, fit curves,
// results, all per-series records, item texts, gap-free parameters and a pH
// model of 3 profiles x 40 points. Several fields hold marker values, so that
// a test can find a count in the written bytes and corrupt it.
#pragma once

#include <cstdint>
#include <string>

#include "core/recording/Recording.h"

namespace rich {

// Markers (each unique in the written file). The offsets give the count
// fields relative to the marker's first byte.
constexpr std::int32_t kFirstChannelValue = 0x0E0E0000;    // nch at -8, point count at -4
// Entry e stores this plus e, and entry 1 has no baseline points, so the bare value appears in
// entry 0 alone and leads a test to that entry's count.
constexpr std::int32_t kBaselineValid = 0x0B0B0001;        // count at +4
constexpr std::int32_t kFitStart = 0x0F0F0000;             // count at -4
constexpr std::int32_t kGapFreeA = 0x6A6A0000;             // text length at +16
constexpr std::int32_t kNumAveraged = 0x5E5E0000;          // first entry at -8, entry count at -4
// Series 0 stores this exact value in its first segment. Series 1 stores it minus 1, that is
// -1.0123456789, so its bytes differ and the search finds one place.
constexpr double kFirstSegmentV = -0.0123456789;           // segment count (int16) at -2
constexpr std::int32_t kNoiseParam0 = 0x7A7A0000;          // first count at +8, second at +24 + 16 x 4
constexpr std::int32_t kSpectrumParam0 = 0x7B7B0000;       // count at +8
constexpr std::int32_t kAmpHistoValid = 0x7B7C0001;        // bin count at +36
constexpr std::int32_t kVarMeanValid = 0x7D7D0001;         // count at +4
constexpr std::int32_t kSpectrumValid = 0x7E7E0001;        // count at +8
constexpr std::int32_t kSeriesFitValid = 0x7F7F0001;       // count at +4
// Kept in maxParameterIndex, so that field holds a marker and not a usable index. The distance of
// +1028 leaves room for this 4-byte number and 128 doubles: 4 + 128 x 8 = 1028.
constexpr std::int32_t kSeriesFitParamCount = 0x7F7F0004;  // text length at +1028
constexpr std::int32_t kSeriesFitValue3 = 0x7F7F0003;      // x-table count at +400
constexpr std::int32_t kDwellValid = 0x7A7B0001;           // level count at +12
constexpr std::int32_t kBinomialValid = 0x7C7D0001;        // count at +68
constexpr double kPhPulseLevel = 0.0987654321;             // profile count at -8
// Length of the first two noise arrays. The 4 in the second offset at kNoiseParam0 is this number:
// two arrays of 4 doubles take 64 bytes, which puts the second count at +88. If this changes, that
// offset changes too.
constexpr int kNoiseFirstCount = 4;

// Fills the tables from the top down: header, then the entries with their results and fit curves,
// then the series. Throughout, a count is set before the Alloc call that follows it, and the loops
// after the call write just that many elements. When changing a size, change the count, the loop
// bound and any marker offset that depends on it together. All values come from fixed formulas, so
// two calls give the same recording.
inline Recording Make() {
  Recording rec;
  // Six entries and two series. This comes first because GetEntry, GetResults and GetSeries below
  // refer to these tables.
  rec.AllocTables(6, 2);
  RecordingHeader& h = rec.header;
  h.converted = 0;  // not stored: a loaded file is never converted
  h.SetUnitText("pA");
  h.headerValue1 = 1.5;
  h.headerValue2 = -7;
  h.headerValue3 = 2.25;
  h.SetHeaderText("rich header text");
  h.rootText = {0, 1, "Root text"};
  PhGradientModel& ph = h.phModel;
  ph.present = 1;
  ph.profileCount = 3;
  ph.pointsPerProfile = 40;
  ph.pulseLevel = kPhPulseLevel;
  ph.baseLevel = -0.01;
  ph.fitted = 1;
  ph.fitCurrent = 0;
  ph.beta = 2500.0;
  // The number of profiles here and the 40 points pushed into each must agree with profileCount
  // and pointsPerProfile above, which are set by hand.
  ph.profiles.assign(3, PhProfile{});
  for (int i = 0; i < 3; ++i) {
    ph.profiles[i].distance = 10.0 * (i + 1);
    for (int j = 0; j < 40; ++j) {
      // Both curves start at 7.3 and drift apart, so swapped curves would show. In the last
      // profile at j = 39 the measured value is 7.3 - 0.117 = 7.183, the simulated one 7.3 -
      // 0.1287 = 7.1713.
      ph.profiles[i].measured.push_back(7.3 - 0.001 * j * (i + 1));
      ph.profiles[i].simulated.push_back(7.3 - 0.0011 * j * (i + 1));
    }
  }
  rec.sourceFormat = kSourceAbf;

  for (int e = 0; e < 6; ++e) {
    Entry& en = rec.GetEntry(e);
    en.AllocChannels(2);
    for (int c = 0; c < 2; ++c) {
      std::vector<std::int32_t> samples;
      // Each trace has its own length, from 50 samples (entry 0, channel 0) to 101 (entry 5,
      // channel 1), so a length taken from the wrong trace shows. The values stay within -300 to
      // 300.
      for (int i = 0; i < 50 + 10 * e + c; ++i) samples.push_back((i * 37 + e * 11 + c) % 601 - 300);
      // Replaces the formula's value, which would be -300 for entry 0, channel 0, so that all
      // traces start alike.
      samples[0] = -2;
      en.SetChannelData(c, samples);
      en.SetChannelScale(c, 1e-12 * (c + 1));
      // Channel 0 has a leak trace in every entry, channel 1 only in entries 0, 2 and 4. Entries
      // 1, 3 and 5 thus mix a channel with leak and one without.
      if (c == 0 || e % 2 == 0) {
        std::vector<std::int32_t> leak(samples.size());
        for (std::size_t i = 0; i < leak.size(); ++i) leak[i] = static_cast<std::int32_t>(i % 7) - 3 - c;
        en.SetChannelLeak(c, leak);
      }
    }
    en.firstChannelValue = kFirstChannelValue + e;
    en.timer = 100.0 + e;
    en.time = 0.5 * e;
    en.mark = static_cast<std::int16_t>(e + 1);
    en.entryValue = 40 + e;
    en.entryDoubles = {1.0 * e, 2.0 * e, 3.5};
    en.itemText = {e % 2, 1, "EntryText" + std::to_string(e)};
    // Entry 1 is left without baseline points, to cover the case where they are absent.
    if (e != 1) {
      en.baselineMarker = Entry::kHasBaselinePoints;
      // The larger first argument goes in before the smaller one, so the points are not added in
      // ascending order.
      en.baselinePoints.AddPoint(30, -4 - e);
      en.baselinePoints.AddPoint(5, 12);
      en.baselinePoints.valid = kBaselineValid + e;
    }
    // Entries 0 and 3 get gap-free parameters, which is the first entry of each series. The flag
    // and the optional object are set together so that they agree.
    if (e % 3 == 0) {
      en.gapFreePresent = 1;
      GapFreeParams& g = en.gapFree.emplace();
      g.a = kGapFreeA + e;
      g.b = -3;
      g.c = 0.125;
      g.text = "gap free " + std::to_string(e);
      g.d = 2.0;
      for (int i = 0; i < 100; ++i) g.values[i] = i * 0.5 - e;
    }
    EntryResults& r = rec.GetResults(e);
    // The slot of the parameter count is skipped because that number is set through its own member
    // after the loop.
    for (int i = 0; i < EntryResults::kSlotCount; ++i) {
      if (i != EntryResults::kParameterCountSlot) r[i] = 0.25 * i + e;
    }
    r.parameterCount = static_cast<std::int16_t>(3 + e);
    // Entry 2 has no fit curve. The others have 20 + e points, so no two curves are equally long.
    if (e != 2) {
      rec.AllocFitCurve(e, 20 + e);
      FitCurve& f = rec.GetFitCurve(e);
      f.start = kFitStart + e;
      for (int i = 0; i < f.Count(); ++i) f.values[i] = -2 * i + e;
    }
  }

  for (int s = 0; s < 2; ++s) {
    Series& ser = rec.GetSeries(s);
    ser.VHold = -0.08 + 0.01 * s;
    ser.Filter = 3000.0;
    ser.StimInterval = 2.0;
    ser.SampleTime = 1e-4;
    ser.Gain = 1e-12;
    ser.SetComment("Series comment " + std::to_string(s));
    // Series 0 covers entries 0 to 2 and series 1 covers entries 3 to 5, which together use up the
    // six allocated entries.
    ser.firstEntry = 3 * s;
    ser.entryCount = 3;
    ser.channelCount = 2;
    ser.NumAveraged = kNumAveraged + s;
    ser.seriesWord = 5;
    ser.P4Hold = -0.1;
    ser.itemText = {0, s, "SeriesText" + std::to_string(s)};
    if (s == 1) ser.SetUnitText("1");  // a series of ratios (open probabilities)
    rec.AllocStimSegments(s, 3);
    for (int k = 0; k < 3; ++k) {
      StimSegment& g = ser.segments[k];
      // Only the first segment carries the marker; segments 1 and 2 get -0.02 and -0.04.
      g.V = k == 0 ? kFirstSegmentV - s : -0.02 * k;
      g.T = 0.001 * (k + 1);
      g.DV = 0.005;
      g.DT = 0.0001 * k;
      g.FV = 1.0 + 0.1 * k;
      g.FT = 1.0;
      g.type = static_cast<std::int16_t>(k);
      g.voltageSource = k == 2 ? 10.0 : 0.0;
      g.reserved = {0.5, 1.5, 2.5};
    }
    ser.seriesFlag = 9;
    ser.amplifierValue1 = 4.5;
    ser.SetMembraneCapacitance(12.5e-12f);
    ser.amplifierValues[0] = 7;
    ser.amplifierValue6 = -1.25;

    // The third number is the length of noise arrays 0 and 1. The fourth, 3, equals
    // secondNoiseCount below and the length written to arrays 2 to 4. They are set before the
    // arrays are allocated.
    ser.noiseParams = {kNoiseParam0 + s, 2, kNoiseFirstCount, 3};
    rec.AllocNoiseArrays(s);
    ser.noiseValue = 0.75;
    ser.secondNoiseCount = 3;
    for (int k = 0; k < 5; ++k) {
      // The tens tell the array and the units the element: array 3 holds 30, 31, 32.
      for (int i = 0; i < (k < 2 ? kNoiseFirstCount : 3); ++i) ser.noiseArrays[k][i] = k * 10.0 + i;
    }
    ser.spectrumParams = {kSpectrumParam0 + s, 11};
    rec.AllocSpectrumArrays(s, 5);
    ser.spectrumValue = 1000.0;
    ser.spectrumValue2 = 1;
    for (int i = 0; i < 5; ++i) {
      ser.spectrumArray1[i] = 1.0 / (i + 1);
      ser.spectrumArray2[i] = 2.0 / (i + 1);
    }
    if (s == 1) continue;  // the records of series 1 stay as reset

    // From here on only series 0 is filled, so these markers need no series number added to stay
    // unique.
    AmpHistoRecord& a = ser.ampHisto;
    a.valid = kAmpHistoValid;
    a.value1 = -10.0;
    a.value2 = 10.0;
    a.value3 = 2;
    a.componentCount = 2;
    a.firstRecord = 0;
    a.lastRecord = 2;
    a.binCount = 6;
    a.AllocBins();
    for (int i = 0; i < 6; ++i) {
      a.binValues[i] = i - 3.0;
      a.binCounts[i] = i * i;
      a.thirdBins[i] = 6 - i;
    }
    // Equals the largest of the bin counts above, 5 x 5 = 25 in the last bin.
    a.maximum = 25;
    a.fitParameters[0] = -1.0;
    a.fitParameters[5] = 3.0;
    a.equidistant = 1;
    a.binWidth = 0.2;
    a.fitValues[9] = 4.0;
    a.fitFlag1 = 0;
    a.threshold = 0.01;
    a.fitValue = 8.0;
    a.fitFlag2 = 1;
    a.fitValue2 = 77;
    a.fitBlock[371] = 0xAB;
    a.betaMode = 1;
    a.betaValue = 0.5;

    VarMeanRecord& v = ser.varMean;
    v.valid = kVarMeanValid;
    // Set before AllocPoints, and equal to the bound of the loop that fills the arrays.
    v.pointCount = 4;
    v.AllocPoints();
    for (int i = 0; i < 4; ++i) {
      v.means[i] = i;
      v.variances[i] = i * 2.0;
      v.values3[i] = -i;
      v.values4[i] = 0.5 * i;
    }
    v.background = 0.1;
    v.series = 0;
    v.singleChannelCurrent = 1.5;
    v.numberOfChannels = 50.0;
    v.leak = 0.2;
    v.openChannels = 3.0;
    v.fitBlock[0] = 1;

    SpectrumRecord& sp = ser.spectrumFit;
    sp.valid = kSpectrumValid;
    sp.spectrumValue = 3;
    sp.pointCount = 7;
    sp.AllocPoints();
    for (int i = 0; i < 7; ++i) {
      sp.frequencies[i] = 10.0 * (i + 1);
      sp.powers[i] = 1.0 / (i + 1);
      sp.fitCurve[i] = 0.9 / (i + 1);
    }
    sp.rangeValues = {1.0, 1000.0};
    sp.fitRange = {1, 5};
    sp.upperFrequency = 1234.0;
    sp.value1 = 1;
    sp.value2 = 2;
    sp.fitValue = 5;
    sp.value3 = 6;
    sp.value4 = 7;
    sp.fitParameters[99] = 9.0;
    sp.fitFlags[3] = 0;
    sp.flag1 = 0;
    sp.flag2 = 0;
    sp.componentCount = 7;
    sp.fitBlock[10] = 3;

    SeriesFitRecord& f = ser.seriesFit;
    f.valid = kSeriesFitValid;
    // One point for each of the entries 0 to 2 that firstEntry and lastEntry name.
    f.pointCount = 3;
    f.AllocPoints();
    f.firstEntry = 0;
    f.lastEntry = 2;
    for (int i = 0; i < 3; ++i) {
      f.x[i] = -60.0 + 10 * i;
      f.y[i] = 1e-10 * i;
      // Point 1 alone is included and point 2 alone highlighted, so exchanged flag arrays would
      // show.
      f.includeFlags[i] = i == 1;
      f.highlightFlags[i] = i == 2;
    }
    f.polyDegree = 1;
    f.relevantSegment = 2;
    f.fitType = SeriesFitRecord::kUserFunctionFit;
    f.coefficients[2] = 0.5;
    f.maxParameterIndex = kSeriesFitParamCount;
    f.parameterTable[127] = 6.0;
    f.SetUserFunction("A[0]*x+A[1]");
    f.rsCorrected = kSeriesFitValue3;
    f.xIsVoltage = 4;
    f.rsVoltage = 5.5;
    f.rsReversal = 6.5;
    f.seriesResistance = 5e6;
    f.takeRsIntoAccount = 1;
    f.pasted = 1;
    f.fittedRsUsed = 1;
    f.fitBlock[355] = 2;
    f.xTable = {1.0, 2.0, 3.0, 4.0};

    DwellTimeRecord& d = ser.dwellTimes;
    d.valid = kDwellValid;
    d.firstEntry = 1;
    d.lastEntry = 2;
    d.levelCount = 2;
    // Must match the lists given to dwells below: three dwell times for level 0, two for level 1.
    // Both counts are in place before AllocDwellTimes.
    d.dwellCount = {3, 2};
    d.longDwellCount = {1, 1};
    d.levels = {0, -2};
    d.fitted = {4, 5};
    d.expCount = {6, 7};
    d.AllocDwellTimes();
    d.dwells[0] = {10, 20, 30};
    d.dwells[1] = {5, 6};
    d.taus[1][7] = 12.0;
    d.amplitudes[0][0] = 0.5;
    d.minDwell = 3;
    d.cutEnds = 4;
    d.scale = 1e-12;
    d.sampleInterval = 1e-4;
    d.minLogValue = 0.001;
    d.binWidth = 9.0;
    // Level 0 has four bins, matching the four survivor values below; level 1 has none, which
    // covers an empty histogram beside a filled one.
    d.binCount = {4, 0};
    d.AllocHistograms();
    d.survivor[0] = {1.0, 2.0, 3.0, 4.0};

    BinomialRecord& b = ser.binomialFit;
    b.valid = kBinomialValid;
    b.seriesIndex = 0;
    b.model = 1;
    b.p = 0.3;
    b.p2 = 0.6;
    b.nChannels = 4.0;
    b.nChannels2 = 2.0;
    b.fitN = 1;
    b.sumOfSquares = 0.05;
    // Five points: x runs 0 to 4, data 0 to 40 and fit 0 to 38, so the curves agree only at the
    // first point.
    b.count = 5;
    b.AllocData();
    for (int i = 0; i < 5; ++i) {
      b.x[i] = i;
      b.data[i] = 10.0 * i;
      b.fit[i] = 9.5 * i;
    }
  }
  return rec;
}

}  // namespace rich
