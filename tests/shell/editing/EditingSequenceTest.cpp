// A seeded random sequence of editing commands on a small two-channel
// recording: after every command the recording is consistent, a change of
// what the file would hold has marked the document modified, and the
// analysis file reads back as it was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "shell/EditingFrameFixture.h"
#include "shell/RecordingFixture.h"
#include "core/recording/AnalysisFile.h"
#include "support/TempDir.h"

namespace {

namespace cmd = editing_command;

// Three series of 3, 2 and 2 entries; channel 0 holds 40 samples and
// channel 1 30; leak traces, fit curves and baseline points on some.
Recording TwoChannelRecording() {
  Recording r;
  r.AllocTables(7, 3);
  const int sizes[] = {3, 2, 2};
  int e = 0;
  for (int s = 0; s < 3; ++s) {
    Series& ser = r.GetSeries(s);
    ser.firstEntry = e;
    ser.entryCount = sizes[s];
    ser.channelCount = 2;
    ser.SampleTime = 1e-4;
    ser.Gain = 1e-12;
    ser.itemText.text = s == 1 ? "ramp" : "IV";
    StimSegment a, b;
    a.V = -0.08;
    a.T = 0.002;
    b.V = -0.08 + 0.01 * s;
    b.T = 0.001;
    b.DV = 0.005;
    ser.segments = {a, b};
    for (int k = 0; k < ser.entryCount; ++k, ++e) {
      Entry& entry = r.GetEntry(e);
      entry.AllocChannels(2);
      for (int c = 0; c < 2; ++c) {
        std::vector<std::int32_t> samples(c == 0 ? 40 : 30);
        for (std::size_t i = 0; i < samples.size(); ++i)
          samples[i] = static_cast<std::int32_t>(1000 * e + 100 * c + static_cast<int>(i));
        entry.SetChannelData(c, samples);
        entry.SetChannelScale(c, c == 0 ? 1e-12 : 1e-3);
        if ((e + c) % 2 == 0) entry.SetChannelLeak(c, std::vector<std::int32_t>(samples.size(), -e - c));
      }
      entry.time = e;
      if (e % 3 == 0) {
        entry.baselinePoints.AddPoint(3, 10 + e);
        entry.baselinePoints.AddPoint(20, -e);
        entry.baselineMarker = Entry::kHasBaselinePoints;
      }
      if (e % 2 == 1) {
        r.AllocFitCurve(e, 12);
        r.GetFitCurve(e).start = 5 + e;
        for (int i = 0; i < 12; ++i) r.GetFitCurve(e).values[static_cast<std::size_t>(i)] = -i * e;
      }
    }
  }
  return r;
}

int LongestChannel(const Entry& entry) {
  int n = 0;
  for (int c = 0; c < entry.GetChannelCount(); ++c) n = std::max(n, entry.GetChannelNumPoints(c));
  return n;
}

// Series ranges contiguous and inside the entry table, every series with
// entries, leak traces as long as their samples, fit curves inside their
// entries.
void ExpectConsistent(const Recording& r) {
  int next = 0;
  for (int s = 0; s < r.GetSeriesCount(); ++s) {
    const Series& ser = r.GetSeries(s);
    EXPECT_EQ(ser.firstEntry, next) << "series " << s;
    EXPECT_GE(ser.entryCount, 1) << "series " << s;
    next += ser.entryCount;
  }
  EXPECT_EQ(next, r.GetEntryCount());
  for (int e = 0; e < r.GetEntryCount(); ++e) {
    const Entry& entry = r.GetEntry(e);
    for (int c = 0; c < entry.GetChannelCount(); ++c) {
      EXPECT_GE(entry.GetChannelNumPoints(c), 0);
      EXPECT_EQ(entry.ChannelLeak(c).size(), entry.ChannelHasLeak(c) ? entry.ChannelSamples(c).size() : 0u)
          << "entry " << e << " channel " << c;
    }
    const FitCurve& fit = r.GetFitCurve(e);
    if (!fit.present || fit.Count() == 0) continue;
    EXPECT_GE(fit.start, 0) << "entry " << e;
    EXPECT_LE(static_cast<long long>(fit.start) + fit.Count(), LongestChannel(entry)) << "entry " << e;
  }
}

// The analysis file without the per-entry results, which selecting an
// entry recomputes: what a change of the data changes.
std::string DataBytes(Recording r) {
  for (int e = 0; e < r.GetEntryCount(); ++e) r.GetResults(e) = EntryResults{};
  return fixture::FileBytes(std::move(r));
}

Recording ReadBack(const std::string& bytes) {
  TempDir dir;
  const std::string path = dir.Write("r.dat", bytes);
  BinaryFile file;
  Recording read;
  if (!file.Open(path, BinaryFile::Mode::Read)) return read;
  const AnalysisFileResult result = ReadAnalysisFile(file, read);
  EXPECT_TRUE(result.ok) << result.message;
  return read;
}

// The samples of every channel of every entry, and the fit curves.
void ExpectSameTraces(const Recording& a, const Recording& b) {
  ASSERT_EQ(a.GetEntryCount(), b.GetEntryCount());
  ASSERT_EQ(a.GetSeriesCount(), b.GetSeriesCount());
  for (int e = 0; e < a.GetEntryCount(); ++e) {
    ASSERT_EQ(a.GetEntry(e).GetChannelCount(), b.GetEntry(e).GetChannelCount());
    for (int c = 0; c < a.GetEntry(e).GetChannelCount(); ++c) {
      const auto x = a.GetEntry(e).ChannelSamples(c), y = b.GetEntry(e).ChannelSamples(c);
      EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << e << " " << c;
      const auto lx = a.GetEntry(e).ChannelLeak(c), ly = b.GetEntry(e).ChannelLeak(c);
      EXPECT_TRUE(std::equal(lx.begin(), lx.end(), ly.begin(), ly.end())) << e << " " << c;
    }
    EXPECT_EQ(a.GetFitCurve(e), b.GetFitCurve(e)) << e;
    EXPECT_EQ(a.GetEntry(e).baselinePoints, b.GetEntry(e).baselinePoints) << e;
  }
  for (int s = 0; s < a.GetSeriesCount(); ++s) EXPECT_EQ(a.GetSeries(s).segments, b.GetSeries(s).segments) << s;
}

class EditingSequenceTest : public ::testing::Test, public EditingFrame {
 protected:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
  double Fraction() { return std::uniform_real_distribution<double>(0.0, 1.0)(random); }

  // Random settings that the commands take as their defaults.
  void ShuffleSettings() {
    VudSettings& live = Live();
    live.CurrentChannel = Pick(2);
    live.Cursor[2] = Fraction();
    live.Cursor[3] = Fraction();
    live.CutPiecesCount = 1 + Pick(6);
    live.SeriesMergeCount = 1 + Pick(3);
    for (int s = 0; s < 6; ++s) live.SeriesSelected[static_cast<std::size_t>(s)] = Pick(3) == 0;
  }

  // Nothing, the root, a series or an entry under the caret (and selected).
  void SelectSomething() {
    const Recording& r = doc.recording;
    const int kind = Pick(8);
    if (kind == 0 || r.GetEntryCount() == 0) {
      control->SelectItem(0);
      return;
    }
    if (kind == 1) Select(Tree::kRootCode);
    else if (kind < 4) SelectSeries(Pick(r.GetSeriesCount()));
    else SelectEntry(Pick(r.GetEntryCount()));
  }

  // Runs the command as the user gives it: the right-click menu for the
  // tree's own items, the menus and keys for the others.
  void Give(int id) {
    if (id >= cmd::kMenuPasteAsFit && id <= cmd::kMenuExtractPiece) {
      ui.AnswerMenu(id);
      control->UserRightClickItem(control->GetSelectedItem(), {4, 4});
      return;
    }
    Command(id);
  }

  std::mt19937 random{20260623};
};

TEST_F(EditingSequenceTest, RandomCommandsKeepTheRecordingConsistent) {
  Open(TwoChannelRecording());
  const std::vector<int> commands = {
      cmd::kCopy,          cmd::kCut,          cmd::kPasteBefore,
      cmd::kPasteAfter,    cmd::kDeleteKey,    cmd::kMergeEntriesAfter,
      cmd::kExchange,      cmd::kAverageOfSeries, cmd::kMergeForNoise,
      cmd::kMergeSeveralSeries, cmd::kExtractSameNameSeries, cmd::kPasteAsFit,
      cmd::kPasteAsFitBetweenCursors, cmd::kDeletePiece, cmd::kExtractPiece,
      cmd::kReplacePiece,  cmd::kSwapDataFit,  cmd::kConcatenate,
      cmd::kConcatenateSeries, cmd::kCutEntryInPieces, cmd::kExtractRecords,
      cmd::kChannelDelete, cmd::kChannelPasteAsNew, cmd::kCopyPulseProtocol,
      cmd::kPastePulseProtocol, cmd::kRemoveChangedSelected, cmd::kRemoveChangedAll,
      cmd::kMenuPasteAsFit, cmd::kMenuPasteAsFitBetweenCursors, cmd::kMenuExchange,
      cmd::kMenuDeletePiece, cmd::kMenuExtractPiece,
  };
  int changes = 0;
  for (int step = 0; step < 400; ++step) {
    ShuffleSettings();
    SelectSomething();
    int id = commands[static_cast<std::size_t>(Pick(static_cast<int>(commands.size())))];
    // Keep the recording small but not empty: a big one loses a series, an
    // empty one gets the clipboard's entries.
    if (doc.recording.GetEntryCount() > 30) {
      SelectSeries(Pick(doc.recording.GetSeriesCount()));
      id = cmd::kDeleteKey;
    }
    if (doc.recording.GetEntryCount() == 0) id = cmd::kPasteBefore;
    SCOPED_TRACE("step " + std::to_string(step) + ", command " + std::to_string(id));
    const std::string before = DataBytes(doc.recording);
    doc.SetModifiedFlag(false);  // as if just saved
    Give(id);

    const Recording& r = doc.recording;
    ExpectConsistent(r);
    ExpectConsistent(Clipboard().recording);
    EXPECT_EQ(control->GetCount(), 1 + r.GetSeriesCount() + r.GetEntryCount()) << "the tree shows the recording";
    EXPECT_EQ(ui.WaitCursorDepth(), 0);
    if (DataBytes(r) != before) {
      ++changes;
      EXPECT_TRUE(doc.IsModified()) << "a change that closing would not offer to save";
    }
    // (The file of a recording without entries does not read back.)
    if (step % 40 == 39 && r.GetEntryCount() > 0) {
      const std::string bytes = fixture::FileBytes(r);
      const Recording read = ReadBack(bytes);
      ExpectSameTraces(r, read);
      EXPECT_EQ(fixture::FileBytes(read), bytes);
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(changes, 50) << "the sequence changes the recording often";

  // Closing asks to save a changed recording.
  for (Entry& e : doc.recording.Entries()) e.changed = 0;
  Recording source = TwoChannelRecording();
  mainFrame->CopySeriesToClipboard(1, source, false);
  control->SelectItem(0);
  Command(cmd::kPasteBefore);
  ui.ClearRecords();
  ui.AnswerMessage(platform::IDCANCEL);
  EXPECT_FALSE(splitt->OnClose());
  ASSERT_EQ(ui.Messages().size(), 1u);
}

}  // namespace
