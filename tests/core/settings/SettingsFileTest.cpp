/*
 * Pins down the binary layout of a settings file and how the reader treats files that are short,
 * cut or altered. The fixture turns one record with distinct values into bytes; the tests cut or
 * patch those bytes, read them into a fresh record and compare field by field through the Layout
 * table. Part A has a fixed length, then come the user function with its length, part B ending in
 * the variable count, the variable texts, and part C. StartsOf gives the start of the parts behind
 * the texts, since these shift with the text lengths.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SettingsFieldTable.h"
#include "platform/scripted/ScriptedBackend.h"

using namespace settings_test;
using platform::ScopedBackend;
using platform::ScriptedBackend;

namespace {

// Each test gets its own written record and the file made from it, so it may cut and patch copies
// freely.
class SettingsFileTest : public ::testing::Test {
 protected:
  // A record and a cell with every stored value distinct, a user function
  // and three variables.
  SettingsFileTest() {
    // With distinct values, a field read from a neighbour's offset gives a wrong number instead of
    // passing by chance.
    FillDistinct(written, writtenCell);
    written.UserFunction = "a[0]*exp(-x/a[1])";
    EXPECT_TRUE(written.Variables.Add("a[2]*x"));
    EXPECT_TRUE(written.Variables.Add("w[0]+1"));
    EXPECT_TRUE(written.Variables.Add("sin(x)"));
    // This has to come last: the bytes are a snapshot, and a function or variable added later
    // would be missing from them.
    bytes = FileBytes(written, writtenCell);
  }

  // The bytes of a record and a cell, to tell whether anything changed.
  static std::string State(const VudSettings& s, const GatingCellSettings& g) {
    std::string state = FileBytes(s, g);
    // LineFitWholeFile is not part of the file, so a change to it would go unnoticed if only the
    // file bytes were compared.
    state += std::to_string(s.LineFitWholeFile);
    return state;
  }

  // The backend has to be declared before the guard, because members are built in this order and
  // the guard takes a reference to it.
  ScriptedBackend ui;
  ScopedBackend guard{ui};
  VudSettings written;
  GatingCellSettings writtenCell;
  std::string bytes;
};

// These three fields are left alone when a complete file is read, so the round trip cannot expect
// the written values in them.
bool IsRecordRange(const FieldRow& row) {
  const std::string name = row.name;
  return name == "FirstRecord" || name == "LastRecord" || name == "SeriesOfRange";
}

}  // namespace

TEST_F(SettingsFileTest, EveryFieldLiesAtItsOffset) {
  // Part A fills 544 bytes, the length takes 4 and the function text 17, so part B starts at 565
  // here.
  const PartStarts starts = StartsOf(written);
  EXPECT_EQ(starts.b, 544u + 4 + 17);
  EXPECT_EQ(bytes.size(), 8084u + 17 + (4 + 6) + (4 + 6) + (4 + 6)) << "fixed runs, function and texts";
  EXPECT_EQ(ValueIn<std::int32_t>(bytes, 544), 17);
  EXPECT_EQ(bytes.substr(548, 17), "a[0]*exp(-x/a[1])");
  EXPECT_EQ(ValueIn<std::int32_t>(bytes, starts.b + 3132), 3);
  // The explicit length of 10 is needed because the literal contains zero bytes, at which a plain
  // C string would end. The first four bytes are the length 6, lowest byte first.
  EXPECT_EQ(bytes.substr(starts.b + 3136, 10), std::string("\x06\0\0\0a[2]*x", 10));

  for (const FieldRow& row : Layout()) {
    const std::uint64_t base = PartStart(starts, row.part);
    // A row covers the elements from first to first + count - 1, not necessarily from 0, because
    // an array can be stored in part under another row.
    for (int k = row.first; k < row.first + row.count; ++k) {
      const std::uint64_t at = base + row.ElementOffset(k);
      // Every 32-bit integer is exact as a double, so both kinds of field can share one
      // comparison.
      const double stored = row.isDouble ? ValueIn<double>(bytes, at) : ValueIn<std::int32_t>(bytes, at);
      EXPECT_EQ(stored, row.Get(written, writtenCell, k)) << row.name << "[" << k << "] at " << at;
    }
  }
  // Spot checks with the numbers written out.
  EXPECT_EQ(ValueIn<std::int32_t>(bytes, starts.b + 2856), written.FilterKind);
  EXPECT_EQ(ValueIn<std::int32_t>(bytes, starts.c + 4396), written.DecimalDot);
  EXPECT_EQ(bytes.size(), starts.c + 4400);
}

TEST_F(SettingsFileTest, EmptyUserFunctionIsFourZeroBytes) {
  VudSettings s;
  GatingCellSettings g;
  const std::string file = FileBytes(s, g);
  EXPECT_EQ(file.substr(544, 4), std::string(4, '\0'));
  // The fixed size adds up as 544 for part A, 4 for the function length, 3136 for part B with its
  // variable count, and 4400 for part C.
  EXPECT_EQ(file.size(), 8084u);
  EXPECT_EQ(ValueIn<double>(file, 548 + 384), s.StepSize) << "part B starts right after the length";
}

TEST_F(SettingsFileTest, RoundTripKeepsTheRecordRange) {
  VudSettings read;
  // Values are put in beforehand so that the checks below can see them survive the reading.
  read.FirstRecord = 7;
  read.LastRecord = 9;
  read.SeriesOfRange = 3;
  read.LineFitWholeFile = 1;
  GatingCellSettings readCell;
  ASSERT_EQ(ReadBytes(bytes, read, readCell), kSettingsComplete);

  for (const FieldRow& row : Layout()) {
    if (IsRecordRange(row)) continue;
    for (int k = row.first; k < row.first + row.count; ++k)
      EXPECT_EQ(row.Get(read, readCell, k), row.Get(written, writtenCell, k)) << row.name << "[" << k << "]";
  }
  EXPECT_EQ(read.FirstRecord, 7);
  EXPECT_EQ(read.LastRecord, 9);
  EXPECT_EQ(read.SeriesOfRange, 3);
  EXPECT_EQ(read.LineFitWholeFile, 1) << "not stored in the file";
  EXPECT_EQ(read.UserFunction, written.UserFunction);
  ASSERT_EQ(read.Variables.GetCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read.Variables.Text(i), written.Variables.Text(i));
  EXPECT_TRUE(read.Variables.Entry(2).HasTree()) << "the texts are parsed again";
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

TEST_F(SettingsFileTest, FileShorterThan420BytesChangesNothing) {
  VudSettings target;
  target.Variables.Add("x");
  GatingCellSettings targetCell;
  const std::string before = State(target, targetCell);
  // 419 bytes is one below the smallest length that is accepted. The target already holds a
  // variable, so a list that was cleared too early would show in the state.
  EXPECT_EQ(ReadBytes(bytes.substr(0, 419), target, targetCell), kSettingsTooShort);
  EXPECT_EQ(State(target, targetCell), before);
  EXPECT_EQ(ReadBytes("", target, targetCell), kSettingsTooShort);
  EXPECT_EQ(State(target, targetCell), before);
}

TEST_F(SettingsFileTest, FileOf420BytesLoadsWhatItHolds) {
  VudSettings target;
  GatingCellSettings targetCell;
  VudSettings defaults;
  GatingCellSettings defaultCell;
  ASSERT_EQ(ReadBytes(bytes.substr(0, 420), target, targetCell), kSettingsOlderFile);
  // SeriesFitValues[0..19] lie in part A as well as in part B.
  auto held420 = [](const std::string& name, int k) {
    // The search goes by name and element, not by row: an element whose part B row lies beyond the
    // cut can still have been loaded from part A. An element counts as held only if its last byte
    // lies within the 420, so a value cut in the middle keeps its default.
    for (const FieldRow& row : Layout())
      if (name == row.name && row.part == Part::A && k >= row.first && k < row.first + row.count &&
          row.ElementOffset(k) + row.Width() <= 420)
        return true;
    return false;
  };
  for (const FieldRow& row : Layout()) {
    for (int k = row.first; k < row.first + row.count; ++k) {
      const bool held = held420(row.name, k);
      const double expected = held ? row.Get(written, writtenCell, k) : row.Get(defaults, defaultCell, k);
      EXPECT_EQ(row.Get(target, targetCell, k), expected) << row.name << "[" << k << "] held: " << held;
    }
  }
  // A shorter file does set the record range, unlike a complete one.
  EXPECT_EQ(target.FirstRecord, written.FirstRecord);
  EXPECT_EQ(target.LastRecord, written.LastRecord);
  EXPECT_EQ(target.SeriesOfRange, 0) << "lies in part B";
}

TEST_F(SettingsFileTest, OlderShorterFilesKeepWhatTheyLack) {
  const PartStarts starts = StartsOf(written);
  // The two field names bracket each cut: the first is the last field that must load, the second
  // the first that must keep its old value. In the last case the cut leaves two of the four bytes
  // of DecimalDot at 4396, and half a value must not be loaded.
  const struct {
    const char* what;
    std::uint64_t cut;
    bool variablesRead;
    const char* lastReadField;
    const char* firstKeptField;
  } cases[] = {
      {"ends after part A", 544, false, "UndersampleFactor", "StepSize"},
      {"ends inside the function length", 546, false, "UndersampleFactor", "StepSize"},
      {"ends before the variable count", starts.b + 3132, false, "FitELeak", "FlankingEntries"},
      {"ends after the variables", starts.c, true, "FitELeak", "FlankingEntries"},
      {"ends inside part C", starts.c + 4398, true, "RampExportUnit", "DecimalDot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VudSettings target;
    target.Variables.Add("x*2");
    GatingCellSettings targetCell;
    ASSERT_EQ(ReadBytes(bytes.substr(0, c.cut), target, targetCell), kSettingsOlderFile);
    // The count of 1 is the variable added above, which stays when the cut lies before the stored
    // count.
    EXPECT_EQ(target.Variables.GetCount(), c.variablesRead ? 3 : 1);
    EXPECT_EQ(target.Variables.Text(0), c.variablesRead ? "a[2]*x" : "x*2");
    for (const FieldRow& row : Layout()) {
      // Making one side a std::string compares the text and not the addresses of two literals.
      if (row.name == std::string(c.lastReadField)) {
        EXPECT_EQ(row.Get(target, targetCell, 0), row.Get(written, writtenCell, 0)) << row.name;
      }
      if (row.name == std::string(c.firstKeptField)) {
        // This check can only work because the written values differ from the defaults.
        EXPECT_NE(row.Get(target, targetCell, 0), row.Get(written, writtenCell, 0)) << row.name;
      }
    }
  }
}

// Older program versions wrote files that end inside the user-function text
// or the variable texts; a length that runs past the end of the file reads
// the same way. The fields before the cut load, the text that is cut keeps
// its old value, and nothing is sized from the length it claims.
TEST_F(SettingsFileTest, FilesEndingInsideTheTextsLoadWhatPrecedesTheCut) {
  const PartStarts starts = StartsOf(written);
  const std::uint64_t texts = starts.b + 3136;  // "a[2]*x", "w[0]+1", "sin(x)", 10 bytes each
  // The offsets follow from the 10 bytes of each text: texts + 7 leaves the first length and three
  // characters, and texts + 29 leaves the last text one character short. The two patched cases
  // keep the whole file and change only a length, so the claimed size alone must stop the reading.
  // With the second length set to 1 << 20, just the first variable loads.
  const struct {
    const char* what;
    std::uint64_t keep;    // bytes of the file kept
    std::uint64_t offset;  // of an int32 to patch; 0: none
    std::int32_t value;
    bool functionRead;     // the user function and part B load
    int variablesRead;     // -1: the variables keep theirs
  } cases[] = {
      {"right after the function length", 548, 0, 0, false, -1},
      {"after one character of the function", 549, 0, 0, false, -1},
      {"one character before the function's end", starts.b - 1, 0, 0, false, -1},
      {"function length beyond the file", bytes.size(), 544, 1 << 30, false, -1},
      {"right after the variable count", texts, 0, 0, true, 0},
      {"inside the first variable's length", texts + 2, 0, 0, true, 0},
      {"inside the first variable's text", texts + 7, 0, 0, true, 0},
      {"between the first and second variable", texts + 10, 0, 0, true, 1},
      {"inside the last variable's text", texts + 29, 0, 0, true, 2},
      {"variable text longer than the file", bytes.size(), texts + 10, 1 << 20, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = bytes.substr(0, c.keep);
    if (c.offset) PutValue(file, c.offset, c.value);
    VudSettings target;
    target.Variables.Add("x");
    target.UserFunction = "a[0]";
    GatingCellSettings targetCell;
    // Copied after the variable and the function are put in, so it holds the state just before the
    // reading.
    const VudSettings before = target;
    ASSERT_EQ(ReadBytes(file, target, targetCell), kSettingsOlderFile);
    EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();

    EXPECT_EQ(target.UndersampleFactor, written.UndersampleFactor) << "the end of part A";
    EXPECT_EQ(target.FirstRecord, written.FirstRecord) << "a shorter file sets the record range";
    EXPECT_EQ(target.UserFunction, c.functionRead ? written.UserFunction : "a[0]");
    EXPECT_EQ(target.StepSize, c.functionRead ? written.StepSize : before.StepSize) << "the start of part B";
    EXPECT_EQ(target.FitELeak, c.functionRead ? written.FitELeak : before.FitELeak) << "the end of part B";
    EXPECT_EQ(targetCell.qMax, c.functionRead ? writtenCell.qMax : GatingCellSettings{}.qMax) << "the gating cell";
    EXPECT_EQ(target.FlankingEntries, before.FlankingEntries) << "part C lies beyond the cut";
    EXPECT_EQ(target.DecimalDot, before.DecimalDot);
    // A cut before the count leaves the old list alone. Once the count has been read the old list
    // is replaced, even if no complete text follows and the new list is empty.
    if (c.variablesRead < 0) {
      ASSERT_EQ(target.Variables.GetCount(), 1);
      EXPECT_EQ(target.Variables.Text(0), "x");
    } else {
      ASSERT_EQ(target.Variables.GetCount(), c.variablesRead);
      for (int i = 0; i < c.variablesRead; ++i) EXPECT_EQ(target.Variables.Text(i), written.Variables.Text(i));
    }
  }
}

TEST_F(SettingsFileTest, VariableCountBeyondTheFileReadsTheTextsItHolds) {
  // Every text takes at least 4 bytes, so the reading ends at the end of the
  // file whatever the count claims.
  const PartStarts starts = StartsOf(written);
  // 20 bytes after the count hold exactly two texts of 10 bytes, so two variables must load
  // although the count claims a hundred million.
  std::string file = bytes.substr(0, starts.b + 3136 + 20);
  PutValue(file, starts.b + 3132, std::int32_t{100000000});
  VudSettings target;
  GatingCellSettings targetCell;
  ASSERT_EQ(ReadBytes(file, target, targetCell), kSettingsOlderFile);
  ASSERT_EQ(target.Variables.GetCount(), 2);
  EXPECT_EQ(target.Variables.Text(1), "w[0]+1");
  EXPECT_EQ(target.FitELeak, written.FitELeak);
}

// A negative count rejects the whole file, where a cut one would load up to the cut. Part A and
// the function come before the count, so the reader may not leave them in the record when it
// reports the damage.
TEST_F(SettingsFileTest, NegativeVariableCountChangesNothing) {
  const PartStarts starts = StartsOf(written);
  std::string damaged = bytes;
  PutValue(damaged, starts.b + 3132, std::int32_t{-1});
  VudSettings target;
  target.Variables.Add("x");
  target.UserFunction = "a[0]";
  GatingCellSettings targetCell;
  const std::string before = State(target, targetCell);
  EXPECT_EQ(ReadBytes(damaged, target, targetCell), kSettingsDamaged);
  EXPECT_EQ(State(target, targetCell), before);
}

TEST_F(SettingsFileTest, NoVariablesInTheFileLeavesNone) {
  VudSettings none;
  GatingCellSettings g;
  VudSettings target;
  target.Variables.Add("x");
  target.Variables.Add("x+1");
  // The file bytes are complete before the reading starts, so the same cell can serve as source
  // and target.
  ASSERT_EQ(ReadBytes(FileBytes(none, g), target, g), kSettingsComplete);
  EXPECT_EQ(target.Variables.GetCount(), 0);
}

TEST_F(SettingsFileTest, ClampexGainOf204Point8LoadsAsOne) {
  const PartStarts starts = StartsOf(written);
  // Only the exact double 204.8 is replaced by 1. Its direct neighbours on both sides must load
  // unchanged, which rules out a comparison with a tolerance.
  const struct {
    double stored;
    double loaded;
  } cases[] = {
      {204.8, 1.0},
      {std::nextafter(204.8, 0.0), std::nextafter(204.8, 0.0)},
      {std::nextafter(204.8, 1000.0), std::nextafter(204.8, 1000.0)},
      {2.5, 2.5},
  };
  for (const auto& c : cases) {
    std::string file = bytes;
    PutValue(file, starts.b + 2616, c.stored);
    VudSettings target;
    GatingCellSettings g;
    ASSERT_EQ(ReadBytes(file, target, g), kSettingsComplete);
    EXPECT_EQ(target.Clampex55Gain, c.loaded) << c.stored;
  }
}

TEST_F(SettingsFileTest, VariablesBeyond500AreRefusedWithOneMessage) {
  VudSettings many;
  GatingCellSettings g;
  std::string file = FileBytes(many, g);
  // Replace the empty variable list by 503 texts "x".
  const PartStarts starts = StartsOf(many);
  std::string texts;
  // Each text takes 5 bytes, the length 1 and the character. They go in at the start of part C,
  // which directly follows the count while the list is empty.
  for (int i = 0; i < 503; ++i) texts += std::string("\x01\0\0\0x", 5);
  PutValue(file, starts.b + 3132, std::int32_t{503});
  file.insert(starts.c, texts);

  VudSettings target;
  ASSERT_EQ(ReadBytes(file, target, g), kSettingsComplete);
  // Three of the 503 texts are over the limit, but they cause one message, not three. Their bytes
  // still have to be consumed, or part C would be read from the wrong place.
  EXPECT_EQ(target.Variables.GetCount(), 500);
  ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].text, "Error: too many variables in Load file");
  EXPECT_EQ(target.DecimalDot, many.DecimalDot) << "part C is read after the refused texts";
}
