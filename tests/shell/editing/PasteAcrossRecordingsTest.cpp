// Entries and samples moved from one recording into another, by the
// commands as the user gives them: what arrives keeps its currents (within
// half of its own step) and its sample times, and the recording's own
// entries keep theirs, also after saving and reopening.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/util/BinaryFile.h"
#include "editing/Pieces.h"
#include "formats/abf/AbfOracle.h"
#include "shell/EditingFrameFixture.h"
#include "shell/RecordingFixture.h"
#include "support/TempDir.h"
#include "support/TestData.h"

namespace {

namespace cmd = editing_command;

// The gains and intervals of two real recordings a paste once got wrong: the
// target at 100 us and 5.0026e-18 A per unit, the source at 50 us and
// 2.5954e-19 A per unit (a ratio of 19.3).
constexpr double kTargetScale = 5.0026e-18;
constexpr double kTargetInterval = 1e-4;
constexpr double kOtherScale = 2.5954e-19;
constexpr double kOtherInterval = 5e-5;
constexpr int kPoints = 40;

// Series 0 holds E0..E2 (E1 with a leak trace), series 1 holds E3.
Recording Target() {
  Recording r;
  r.AllocTables(4, 2);
  const int counts[] = {3, 1};
  for (int s = 0, e = 0; s < 2; ++s) {
    Series& ser = r.GetSeries(s);
    ser.firstEntry = e;
    ser.entryCount = counts[s];
    ser.SampleTime = kTargetInterval;
    ser.Gain = kTargetScale;
    for (int k = 0; k < ser.entryCount; ++k, ++e) {
      Entry& entry = r.GetEntry(e);
      std::vector<std::int32_t> v(kPoints);
      for (int i = 0; i < kPoints; ++i) v[static_cast<std::size_t>(i)] = -20000000 + 1000000 * e + 4567 * i;
      entry.SetChannelData(0, v);
      entry.SetChannelScale(0, kTargetScale);
      if (e == 1) entry.SetChannelLeak(0, std::vector<std::int32_t>(kPoints, -300000));
      entry.itemText.text = "E" + std::to_string(e);
    }
  }
  return r;
}

// One series of two entries P0 and P1 of about -0.9 pA at the other gain;
// P0 has a leak trace and baseline points.
Recording Source(double scale, double interval) {
  Recording r;
  r.AllocTables(2, 1);
  Series& ser = r.GetSeries(0);
  ser.entryCount = 2;
  ser.SampleTime = interval;
  ser.Gain = scale;
  for (int e = 0; e < 2; ++e) {
    Entry& entry = r.GetEntry(e);
    std::vector<std::int32_t> v(kPoints);
    for (int i = 0; i < kPoints; ++i) v[static_cast<std::size_t>(i)] = -3545000 + 40000 * e + (i % 2 ? 9137 : -8123) * i;
    entry.SetChannelData(0, v);
    entry.SetChannelScale(0, scale);
    entry.itemText.text = "P" + std::to_string(e);
  }
  r.GetEntry(0).SetChannelLeak(0, std::vector<std::int32_t>(kPoints, 123457));
  r.GetEntry(0).baselinePoints.AddPoint(3, -3500001);
  r.GetEntry(0).baselineMarker = Entry::kHasBaselinePoints;
  return r;
}

// An entry as every reader of samples takes it: in amperes on its series'
// scale, and its series' sample interval.
struct Trace {
  std::vector<double> samples, leak, baseline;
  double interval = 0.0;
  double step = 0.0;  // the scale it is stored on
  int series = -1;
};

Trace Amperes(const Recording& r, int e) {
  Trace t;
  t.series = r.FindSeriesOfEntry(e);
  t.step = r.GetSeriesScale(t.series, 0);
  t.interval = r.GetSeries(t.series).SampleTime;
  const Entry& entry = r.GetEntry(e);
  for (const std::int32_t v : entry.ChannelSamples(0)) t.samples.push_back(v * t.step);
  for (const std::int32_t v : entry.ChannelLeak(0)) t.leak.push_back(v * t.step);
  for (const BaselinePoint& p : entry.baselinePoints.items) t.baseline.push_back(p.value * t.step);
  return t;
}

std::map<std::string, Trace> ByName(const Recording& r) {
  std::map<std::string, Trace> traces;
  for (int e = 0; e < r.GetEntryCount(); ++e) traces[r.GetEntry(e).itemText.text] = Amperes(r, e);
  return traces;
}

// Within half of `step` (and the rounding of the products).
void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, double step, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_LE(std::fabs(got[i] - want[i]), 0.5 * step + 1e-12 * std::fabs(want[i])) << what << " " << i;
}

Recording SavedAndReopened(const Recording& r) {
  TempDir dir;
  const std::string path = dir.File("moved.dat");
  fixture::WriteFile(r, path);
  Recording back;
  BinaryFile file;
  EXPECT_TRUE(file.Open(path, BinaryFile::Mode::Read));
  EXPECT_NE(back.ReadFromFile(file), 0);
  return back;
}

// The commands, each on entry E0 or E1 of the target.
enum class Command { PasteBefore, PasteAfter, MergeAfter, Exchange, ReplacePiece, PasteAsFit };

struct CommandCase {
  const char* what;
  Command command;
  int id;
  int entry;           // selected
  bool wholeSource;    // the clipboard holds both source entries, else P0
  bool movesEntries;   // entries arrive, else samples or a fit curve
};

const CommandCase kCommands[] = {
    {"Paste before the first entry", Command::PasteBefore, cmd::kPasteBefore, 0, false, true},
    {"Paste after", Command::PasteAfter, cmd::kPasteAfter, 1, false, true},
    {"Merge entries after", Command::MergeAfter, cmd::kMergeEntriesAfter, 1, true, true},
    {"Exchange the first entry", Command::Exchange, cmd::kExchange, 0, false, true},
    {"Replace piece", Command::ReplacePiece, cmd::kReplacePiece, 1, false, false},
    {"Paste as fit", Command::PasteAsFit, cmd::kPasteAsFit, 1, false, false},
};

TEST(PasteAcrossRecordingsTest, WhatArrivesKeepsItsCurrentsAndTimes) {
  for (const CommandCase& c : kCommands) {
    for (const bool otherGain : {false, true}) {
      for (const bool otherInterval : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (otherGain ? ", other gain" : ", same gain") +
                     (otherInterval ? ", other interval" : ", same interval"));
        Recording source =
            Source(otherGain ? kOtherScale : kTargetScale, otherInterval ? kOtherInterval : kTargetInterval);
        const Recording target = Target();
        const std::map<std::string, Trace> sourceTraces = ByName(source);
        const std::map<std::string, Trace> targetTraces = ByName(target);

        EditingFrame t;
        t.Open(target);
        t.Live().Cursor[2] = 0.25;
        t.Live().Cursor[3] = 1.0;
        if (c.wholeSource) t.mainFrame->CopySeriesToClipboard(0, source, false);
        else t.mainFrame->CopyEntryToClipboard(0, 0, source, false);
        t.SelectEntry(c.entry);
        const int left = t.doc.PositionToIndex(1, 0, t.Live().Cursor[2]);
        const std::string bytesBefore = fixture::FileBytes(t.doc.recording);
        ASSERT_TRUE(t.Command(c.id));

        // Another interval: entries go in as a series of their own, samples
        // and fit curves are refused; either way the user is told both.
        const bool ownSeries = otherInterval && c.movesEntries && c.command != Command::Exchange;
        const bool refused = otherInterval && !ownSeries;
        if (otherInterval) {
          ASSERT_EQ(t.ui.Messages().size(), 1u) << t.ui.MessageLog();
          const std::string& text = t.ui.Messages()[0].text;
          EXPECT_NE(text.find("50 µs"), std::string::npos) << text;
          EXPECT_NE(text.find("100 µs"), std::string::npos) << text;
          EXPECT_EQ(text.find("own") != std::string::npos, ownSeries) << text;
        } else {
          EXPECT_TRUE(t.ui.Messages().empty()) << t.ui.MessageLog();
        }
        if (refused) {
          EXPECT_EQ(fixture::FileBytes(t.doc.recording), bytesBefore) << "a refusal changes nothing";
          EXPECT_FALSE(t.doc.IsModified());
        }

        const auto check = [&](const Recording& r, const char* when) {
          SCOPED_TRACE(when);
          const std::map<std::string, Trace> now = ByName(r);
          // The target's own entries read as before (E0 is exchanged out).
          for (const auto& [name, before] : targetTraces) {
            if (c.command == Command::Exchange && !refused && name == "E0") continue;
            const Trace& after = now.at(name);
            const bool written = !refused && name == "E1" && c.command == Command::ReplacePiece;
            if (!written) ExpectNear(after.samples, before.samples, before.step, name.c_str());
            EXPECT_EQ(after.interval, before.interval) << name;
          }
          if (refused) return;
          const Trace& p0 = sourceTraces.at("P0");
          if (c.movesEntries) {
            for (const auto& [name, want] : sourceTraces) {
              if (!c.wholeSource && name != "P0") continue;
              const Trace& got = now.at(name);
              ExpectNear(got.samples, want.samples, want.step, "samples");
              ExpectNear(got.leak, want.leak, want.step, "leak");
              ExpectNear(got.baseline, want.baseline, want.step, "baseline points");
              EXPECT_EQ(got.interval, want.interval) << "the sample times";
              EXPECT_EQ(got.series, ownSeries ? 1 : 0);
            }
            EXPECT_EQ(r.GetSeriesCount(), ownSeries ? 3 : 2);
            return;
          }
          const Trace e1 = now.at("E1");
          const std::size_t n = static_cast<std::size_t>(kPoints - left);
          const std::vector<double> want(p0.samples.begin(), p0.samples.begin() + static_cast<std::ptrdiff_t>(n));
          if (c.command == Command::ReplacePiece) {
            // The window from L holds the clipboard's samples at their times.
            const std::vector<double> piece(e1.samples.begin() + left, e1.samples.end());
            ExpectNear(piece, want, p0.step, "piece");
            const std::vector<double> wantLeak(p0.leak.begin(), p0.leak.begin() + static_cast<std::ptrdiff_t>(n));
            ExpectNear(std::vector<double>(e1.leak.begin() + left, e1.leak.end()), wantLeak, p0.step, "leak piece");
            const Trace& before = targetTraces.at("E1");
            // Whole multiples of their steps, where the series took finer ones.
            ExpectNear(std::vector<double>(e1.samples.begin(), e1.samples.begin() + left),
                       std::vector<double>(before.samples.begin(), before.samples.begin() + left), 0.0,
                       "samples before the piece");
          } else {
            const FitCurve& fit = r.GetFitCurve(1);
            ASSERT_NE(fit.present, 0);
            EXPECT_EQ(fit.start, 0);
            std::vector<double> amps;
            for (const std::int32_t v : fit.values) amps.push_back(v * e1.step);
            ExpectNear(amps, p0.samples, p0.step, "fit curve");
          }
        };
        check(t.doc.recording, "as pasted");
        check(SavedAndReopened(t.doc.recording), "saved and reopened");
        if (c.command == Command::Exchange && !refused) {
          const Trace back = Amperes(t.Clipboard().recording, 0);
          const Trace& e0 = targetTraces.at("E0");
          ExpectNear(back.samples, e0.samples, e0.step, "the clipboard holds E0 as it was");
        }
      }
    }
  }
}

// Values that the target's scale cannot hold in 32 bits stay out of it: the
// entry keeps its own scale as a series of its own, and a piece is refused.
TEST(PasteAcrossRecordingsTest, ValuesBeyond32BitsOnTheTargetScale) {
  Recording source = Source(1e-12, kTargetInterval);  // about -3.5 uA: 7e11 steps of the target
  for (const int id : {cmd::kPasteAfter, cmd::kReplacePiece}) {
    SCOPED_TRACE(id);
    EditingFrame t;
    const Recording target = Target();
    t.Open(target);
    t.mainFrame->CopyEntryToClipboard(0, 0, source, false);
    t.SelectEntry(1);
    const std::string bytesBefore = fixture::FileBytes(t.doc.recording);
    t.Command(id);
    ASSERT_EQ(t.ui.Messages().size(), 1u);
    EXPECT_NE(t.ui.Messages()[0].text.find("cannot store in 32 bits"), std::string::npos);
    if (id == cmd::kReplacePiece) {
      EXPECT_EQ(fixture::FileBytes(t.doc.recording), bytesBefore);
      continue;
    }
    ASSERT_EQ(t.doc.recording.GetSeriesCount(), 3);
    EXPECT_EQ(Amperes(t.doc.recording, 3).samples, ByName(source).at("P0").samples);
  }
}

// Two real recordings of one gain in their files, read with program scales
// of 1.6907e-18 and 1.4124e-18 A: model_vc_step.abf sweep 1 pasted after
// sweep 1 of 171116sh_0011.abf reads as neo reads it.
TEST(PasteAcrossRecordingsTest, SweepOfAnotherAbfFileReadsAsTheIndependentReader) {
  const std::string target = "abf2/171116sh_0011.abf";
  const std::string source = "abf2/model_vc_step.abf";
  VUD_REQUIRE_TESTDATA(target);
  VUD_REQUIRE_TESTDATA(source);
  const std::vector<OracleSegment> want = ReadOracle(TestDataPath(source) + ".oracle.txt");
  const std::vector<OracleSegment> own = ReadOracle(TestDataPath(target) + ".oracle.txt");
  ASSERT_FALSE(want.empty());
  ASSERT_GE(own.size(), 2u);

  EditingFrame t;
  CVudDoc sourceDoc;
  ASSERT_TRUE(sourceDoc.OnOpenDocument(TestDataPath(source)));
  CVudDoc targetDoc;
  ASSERT_TRUE(targetDoc.OnOpenDocument(TestDataPath(target)));
  t.Open(targetDoc.recording);
  t.mainFrame->CopyEntryToClipboard(0, 0, sourceDoc.recording, false);
  t.SelectEntry(0);
  t.Command(cmd::kPasteAfter);
  EXPECT_TRUE(t.ui.Messages().empty()) << t.ui.MessageLog();

  const Trace read = Amperes(sourceDoc.recording, 0);
  const auto check = [&](const Recording& r) {
    // The oracle's values are in pA. The program reads these files to
    // within 4e-8 of neo (the file's gains are float32); the pasted sweep
    // keeps what was read to within half a step of the target's scale,
    // about 1.7e-6 pA, far below the file's own 0.122 pA.
    const auto expect = [&](int e, const OracleChannel& oracle) {
      SCOPED_TRACE(e);
      const Trace got = Amperes(r, e);
      ASSERT_EQ(static_cast<long>(got.samples.size()), oracle.points);
      EXPECT_DOUBLE_EQ(got.interval, oracle.dt);
      for (std::size_t i = 0; i < oracle.first.size(); ++i) EXPECT_NEAR(got.samples[i] * 1e12, oracle.first[i], 1e-4);
      // neo sums float32 values; the sum of its stored integers times the
      // gain is exact.
      ASSERT_FALSE(oracle.rawFirst.empty());
      const double exact = oracle.rawSum * oracle.first[0] / oracle.rawFirst[0];
      double sum = 0;
      for (const double v : got.samples) sum += v * 1e12;
      EXPECT_NEAR(sum, exact, 1e-7 * std::fabs(exact));
    };
    expect(1, want[0].channels[0]);
    expect(0, own[0].channels[0]);
    expect(2, own[1].channels[0]);
    ExpectNear(Amperes(r, 1).samples, read.samples, Amperes(r, 1).step, "the sweep as read");
  };
  check(t.doc.recording);
  check(SavedAndReopened(t.doc.recording));
}

// A PatchMaster file's first sweep (steps of 1/16 pA) pasted after the
// sweep of its fourth series (steps of 5/32 pA), written over that sweep's
// samples or pasted as its fit curve: every sample keeps within half of its
// own step, and the fourth series' own sweep keeps its values. Onto the
// fourth series' steps, 3,205 of the 7,900 samples would move further.
TEST(PasteAcrossRecordingsTest, FinerSweepOfAPatchMasterFileKeepsItsSteps) {
  const std::string file = "heka_dat/loadheka_1.dat";
  VUD_REQUIRE_TESTDATA(file);
  CVudDoc opened;
  ASSERT_TRUE(opened.OnOpenDocument(TestDataPath(file)));
  struct Case {
    const char* what;
    int id;
    bool arrives;  // as an entry after the sweep, else into the sweep itself
  };
  const Case cases[] = {
      {"Paste after", cmd::kPasteAfter, true},
      {"Replace piece over the whole sweep", cmd::kReplacePiece, false},
      {"Paste as fit", cmd::kPasteAsFit, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditingFrame t;
    t.Open(opened.recording);
    t.Live().Cursor[2] = 0.0;
    t.Live().Cursor[3] = 1.0;
    Recording& r = t.doc.recording;
    ASSERT_EQ(r.GetSeriesCount(), 4);
    const int target = r.GetSeries(3).firstEntry;
    const Trace source = Amperes(r, 0);
    const Trace own = Amperes(r, target);
    ASSERT_DOUBLE_EQ(source.step, 6.25e-14);
    ASSERT_DOUBLE_EQ(own.step, 1.5625e-13);
    ASSERT_EQ(source.samples.size(), 7900u);

    t.mainFrame->CopyEntryToClipboard(0, 0, r, false);
    t.SelectEntry(target);
    ASSERT_TRUE(t.Command(c.id));
    EXPECT_TRUE(t.ui.Messages().empty()) << t.ui.MessageLog();

    const auto check = [&](const Recording& after, const char* when) {
      SCOPED_TRACE(when);
      ASSERT_EQ(after.GetSeries(3).entryCount, c.arrives ? 2 : 1);
      std::vector<double> got = Amperes(after, c.arrives ? target + 1 : target).samples;
      if (c.id == cmd::kPasteAsFit) {
        const double step = after.GetSeriesScale(3, 0);
        got.clear();
        for (const std::int32_t v : after.GetFitCurve(target).values) got.push_back(v * step);
      }
      if (c.id == cmd::kReplacePiece) {
        // The sweep (50,000 samples) keeps its own beyond the piece.
        ASSERT_GT(got.size(), source.samples.size());
        const auto piece = static_cast<std::ptrdiff_t>(source.samples.size());
        ExpectNear(std::vector<double>(got.begin() + piece, got.end()),
                   std::vector<double>(own.samples.begin() + piece, own.samples.end()), 0.0, "beyond the piece");
        got.resize(source.samples.size());
      }
      ASSERT_EQ(got.size(), source.samples.size());
      int moved = 0;
      for (std::size_t i = 0; i < got.size(); ++i)
        if (std::fabs(got[i] - source.samples[i]) > 0.5 * source.step + 1e-12 * std::fabs(source.samples[i])) ++moved;
      EXPECT_EQ(moved, 0) << "samples moved by more than half of their own step";
      if (c.id != cmd::kReplacePiece)
        ExpectNear(Amperes(after, target).samples, own.samples, 0.0, "the series' own sweep");
    };
    check(t.doc.recording, "as pasted");
    // The fit curve is not saved with the samples.
    if (c.id != cmd::kPasteAsFit) check(SavedAndReopened(t.doc.recording), "saved and reopened");
  }
}

// The same sweep pasted as a new channel of the fourth series' second
// sweep: that channel is read with the scale of the first sweep's last
// channel (the voltage, 31.25 uV a step), which no current of 1/16 pA steps
// can share with the voltages in 32 bits. Pasting refuses, naming the
// series, and changes nothing; it once stored the current in volt steps.
TEST(PasteAcrossRecordingsTest, SweepOfAPatchMasterFileAsANewChannelIsRefusedWhereItCannotKeepItsSteps) {
  const std::string file = "heka_dat/loadheka_1.dat";
  VUD_REQUIRE_TESTDATA(file);
  CVudDoc opened;
  ASSERT_TRUE(opened.OnOpenDocument(TestDataPath(file)));
  EditingFrame t;
  t.Open(opened.recording);
  Recording& r = t.doc.recording;
  const int target = r.GetSeries(3).firstEntry;
  t.mainFrame->CopyEntryToClipboard(0, 0, r, false);
  t.SelectEntry(target);
  ASSERT_TRUE(t.Command(cmd::kPasteAfter));
  ASSERT_TRUE(t.ui.Messages().empty()) << t.ui.MessageLog();
  ASSERT_EQ(r.GetEntry(target).GetChannelCount(), 2);
  t.SelectEntry(target + 1);
  const std::string bytesBefore = fixture::FileBytes(r);
  ASSERT_TRUE(t.Command(cmd::kChannelPasteAsNew));
  ASSERT_EQ(t.ui.Messages().size(), 1u) << t.ui.MessageLog();
  EXPECT_EQ(t.ui.Messages()[0].text,
            "Series 4 cannot take the finer steps of the clipboard's data: the values would not fit in 32 bits.");
  EXPECT_EQ(fixture::FileBytes(r), bytesBefore);
  EXPECT_EQ(r.GetEntry(target + 1).GetChannelCount(), 1);
}

}  // namespace
