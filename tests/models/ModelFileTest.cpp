/*
 * Round-trips models through the binary file format and feeds the reader hand-built files of older
 * layouts, bad counts, cut files and corrupted bytes. Bytes lays out a file image field by field,
 * Load puts an image on disk and reads it into a model, and Save writes a model and returns the
 * raw bytes. Most tests compare models by saving them again, so a refused load must leave a model
 * whose next save equals the one made before it. The scripted backend records the messages the
 * reader shows, and the tests check their text and number.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "ModelTestSupport.h"
#include "support/AllocationMeter.h"
#include "support/TempDir.h"
#include "core/util/BinaryFile.h"
#include "models/model/Model.h"
#include "platform/scripted/ScriptedBackend.h"

using platform::ScopedBackend;
using platform::ScriptedBackend;

namespace {

// Little-endian fields of a hand-made model file.
struct Bytes {
  // Grows by appending only, so the order of the calls is the order of the fields in the file. The
  // methods return the object itself to let a chain of calls read like the layout.
  std::string data;
  // Shifts an unsigned copy, lowest byte first, so the result depends neither on the host's byte
  // order nor on how it shifts negative numbers: 314 gives 3a 01 00 00 and -2 gives fe ff ff ff.
  Bytes& Int(std::int32_t v) {
    for (int i = 0; i < 4; ++i) data += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff);
    return *this;
  }
  // Takes the bit pattern with memcpy, since reading a double through an integer pointer is
  // undefined, then stores it lowest byte first.
  Bytes& Double(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) data += static_cast<char>((bits >> (8 * i)) & 0xff);
    return *this;
  }
  // A string is its length as an int and then its characters, with no terminator. An empty one is
  // just four zero bytes.
  Bytes& Str(const std::string& s) {
    Int(static_cast<std::int32_t>(s.size()));
    data += s;
    return *this;
  }
  // One parameter takes 16 bytes: a value counting up from first, then two int flags with
  // different patterns, so that index 2 has 0 and 0 but index 3 has 1 and 1.
  Bytes& Parameters(int count, double first) {
    for (int i = 0; i < count; ++i) Double(first + i).Int(i % 2).Int(i % 3 == 0);
    return *this;
  }
};

class ModelFileTest : public ::testing::Test {
 protected:
  // Closes the file before reading it back, so that the bytes returned are those of the finished
  // file. Tests that save twice pass different names.
  std::string Save(const Model& model, const std::string& name = "m.mod") {
    const std::string path = dir.File(name);
    BinaryFile file;
    EXPECT_TRUE(file.Open(path, BinaryFile::Mode::Create));
    model.WriteToFile(file);
    file.Close();
    return TempDir::Read(path);
  }
  // Returns the reader's own verdict; a failure to open is reported apart from it, as a test
  // failure. Later calls in a test reuse the same file name.
  bool Load(Model& model, const std::string& bytes) {
    const std::string path = dir.Write("in.mod", bytes);
    BinaryFile file;
    EXPECT_TRUE(file.Open(path, BinaryFile::Mode::Read));
    return model.ReadFromFile(file);
  }
  // A model that uses every part of the file.
  void Fill(Model& model) {
    BuildRichModel(model);
    model.useGatingCurrent = 1;
    model.useChannelCurrent = 0;
    model.rateVoltageScale = 2;
    model.stateVoltageScale = 3;
    model.currentScale = 4;
    // The two flag patterns differ, so a reader that mixed them up would change the second save:
    // index 3 sets only the fit flag, index 7 only the alternative one.
    for (int i = 0; i < Model::kMaxParameters; ++i) {
      model.A[static_cast<std::size_t>(i)] = 0.5 * i - 1;
      model.fitFlags[static_cast<std::size_t>(i)] = i % 3 == 0;
      model.alternativeFlags[static_cast<std::size_t>(i)] = i % 7 == 0;
    }
    // Scattered nonzero values in the reserved fields show up in the saved bytes if they are
    // dropped or shifted.
    model.reservedDoubles = {2e-6, 3.0};
    model.reservedRecords[5].ints[2] = 9;
    model.reservedRecords[5].doubles[1] = 1.5;
    model.reservedRecords[31].text = "kept";
    model.reservedInt = 11;
    model.initialProbabilityValues[3] = 0.25;
    model.initialProbabilityFlags[3] = 1;
  }

  // guard is built from ui, so ui must be declared first. Members are destroyed in reverse order,
  // which ends guard while ui still exists.
  ScriptedBackend ui;
  ScopedBackend guard{ui};
  TempDir dir;
};

TEST_F(ModelFileTest, WriteReadWriteGivesTheSameBytes) {
  Model model;
  Fill(model);
  const std::string first = Save(model);
  // From 300 up the first int is 300 plus the version, so this is version 14.
  EXPECT_EQ(first.substr(0, 4), Bytes().Int(314).data);
  Model other;
  ASSERT_TRUE(Load(other, first));
  EXPECT_EQ(Save(other, "again.mod"), first);
  EXPECT_EQ(other.ToText(), model.ToText());
  EXPECT_EQ(other.IsReady(), model.IsReady());
  EXPECT_EQ(other.alternativeFlags, model.alternativeFlags);
  // Equal bytes would also result if writer and reader both left a field out, so values set in
  // Fill are checked directly as well.
  EXPECT_EQ(other.reservedRecords[31].text, "kept");
  EXPECT_EQ(other.currentScale, 4);
  EXPECT_EQ(other.useChannelCurrent, 0);
  EXPECT_EQ(other.autoGatingCurrent, 0);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();

  // A plain model: no gating text, the automatic current off.
  Model plain, plainRead;
  BuildModel(plain, 2, {{0, 1, "1"}});
  const std::string bytes = Save(plain, "plain.mod");
  ASSERT_TRUE(Load(plainRead, bytes));
  EXPECT_EQ(plainRead.autoGatingCurrent, 0);
  EXPECT_EQ(Save(plainRead, "plain2.mod"), bytes);
}

// A file may hold labels that the model text cannot carry (earlier
// programs took any label): the model loads, such labels are changed so
// that its text reads back, and the user is told which.
TEST_F(ModelFileTest, LabelsTheTextCannotCarryAreChangedOnLoad) {
  Model model;
  BuildModel(model, 3, {{0, 1, "1"}, {1, 2, "2"}, {2, 0, "3"}});
  // Ordinary labels hold the places in the file; the unusual ones are patched into the saved bytes
  // below.
  model.ChangeLabel(0, "a,b");
  model.ChangeLabel(1, "Qx");
  model.ChangeLabel(2, "c d");
  std::string bytes = Save(model);
  // Searching for the length together with the text replaces both, which keeps the fields after a
  // label in step when its length changes, as from "Qx" to "". The assertion needs a lambda that
  // returns void, and a failure leaves only the lambda.
  auto replace = [&bytes](const std::string& from, const std::string& to) {
    const std::size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    bytes.replace(at, from.size(), to);
  };
  replace(Bytes().Str("a,b").data, Bytes().Str("a;b").data);
  replace(Bytes().Str("Qx").data, Bytes().Str("").data);
  replace(Bytes().Str("c d").data, Bytes().Str("c\nd").data);
  Model loaded;
  ASSERT_TRUE(Load(loaded, bytes));
  ASSERT_EQ(loaded.NStates(), 3);
  // The semicolon became a comma, the newline a space, and the empty label of state 1 became "1".
  const char* const labels[] = {"a,b", "1", "c d"};
  for (int i = 0; i < 3; ++i) {
    ModelState s;
    loaded.GetState(i, s);
    EXPECT_EQ(s.label, labels[i]) << i;
  }
  EXPECT_EQ(ui.MessageLog(),
            "[Alert] State labels that the model text cannot carry were changed: \"a;b\" became \"a,b\"; \"\" became "
            "\"1\"; \"c\nd\" became \"c d\".\n");
  Model fromText;
  int line = -1;
  std::string message;
  ASSERT_TRUE(fromText.ParseText(loaded.ToText(), line, message)) << line << ": " << message;
  EXPECT_EQ(fromText.ToText(), loaded.ToText());
}

TEST_F(ModelFileTest, VersionOneHasTwoHundredParametersAndNumericCurrents) {
  Bytes b;
  // In this oldest layout the first int is the state count itself, and the parameters follow at
  // once.
  b.Int(3).Parameters(200, 10.0);
  for (int i = 0; i < 3; ++i) b.Str("S" + std::to_string(i)).Double(-1.5 * i).Int(i).Int(0).Double(0.1 * i).Double(0.2);
  for (int from = 0; from < 3; ++from)
    for (int to = 0; to < 3; ++to) {
      // Links neighbours both ways, so four of the nine pairs are present. An absent pair is a
      // lone 0; a present one adds its rate text and fast flag, with no active flag.
      const bool present = (to == from + 1) || (from == to + 1);
      b.Int(present ? 1 : 0);
      if (present) b.Str("100").Int(0);
    }
  Model model;
  // Values put in beforehand, to show that loading leaves alone what a version 1 file does not
  // hold.
  model.A[200] = 42;
  model.rateVoltageScale = 7;
  ASSERT_TRUE(model.AddFunction("x"));
  ASSERT_TRUE(Load(model, b.data)) << ui.MessageLog();
  EXPECT_EQ(model.NStates(), 3);
  EXPECT_EQ(model.A[0], 10.0);
  EXPECT_EQ(model.A[199], 209.0);
  EXPECT_EQ(model.A[200], 42) << "version 1 holds 200 parameters";
  EXPECT_EQ(model.rateVoltageScale, 7) << "and no scales";
  EXPECT_EQ(model.NFunctions(), 1) << "nor functions";
  ModelState s;
  model.GetState(2, s);
  // The stored number -1.5 * 2 comes back as expression text. Sigma and the initial probability
  // are not in the file and get the texts checked below.
  EXPECT_EQ(s.current.Text(), "-3.");
  EXPECT_EQ(s.sigma.Text(), "0.");
  EXPECT_EQ(s.initialProbability.Text(), "1");
  EXPECT_EQ(s.x, 0.2);
  std::string rate;
  int fast = -1, active = -1;
  ASSERT_TRUE(model.GetRate(1, 2, rate, fast, active));
  // The file has no active flag, and the rate loads as active.
  EXPECT_EQ(active, 1);
  EXPECT_TRUE(model.IsReady());
}

TEST_F(ModelFileTest, TheFirstIntSelectsVersionAndStateCount) {
  // Writes the states and then the full rate matrix, row by row. From version 5 a state carries a
  // sigma number, and from version 6 a rate carries its active flag.
  auto states = [](Bytes& b, int n, int version) {
    for (int i = 0; i < n; ++i) {
      b.Str("L").Str(std::to_string(i));
      if (version >= 5) b.Double(0.5 + i);
      b.Int(i).Int(7).Double(0.5).Double(0.5);
    }
    for (int from = 0; from < n; ++from)
      for (int to = 0; to < n; ++to) {
        const bool present = to != from;
        b.Int(present);
        if (present) {
          b.Str("5").Int(0);
          if (version >= 6) b.Int(1);
        }
      }
  };
  // A small negative number means version 2 and its negated state count; 20005 means version 3
  // with 5 states; 305 means version 5, with the count in an int of its own.
  const struct {
    int first;
    int version;
    int states;
  } cases[] = {{-2, 2, 2}, {20005, 3, 5}, {305, 5, 4}};
  for (const auto& c : cases) {
    Bytes b;
    b.Int(c.first);
    if (c.first == 305) b.Int(c.states);
    b.Double(1.0).Double(2.0).Double(3.0).Parameters(500, 0.0);
    states(b, c.states, c.version);
    if (c.version >= 3) b.Int(1).Str("x*5");
    Model model;
    // Gives the model a variable to lose: a version 2 file must empty the list, while the later
    // ones replace it with their own single variable.
    model.AddVariable("1");
    ASSERT_TRUE(Load(model, b.data)) << c.first << ui.MessageLog();
    EXPECT_EQ(model.NStates(), c.states) << c.first;
    EXPECT_EQ(model.stateVoltageScale, 2.0);
    EXPECT_EQ(model.NVariables(), c.version >= 3 ? 1 : 0) << "variables are emptied before version 3";
    ModelState s;
    model.GetState(1, s);
    EXPECT_EQ(s.reserved1, 7);
    if (c.version >= 5) EXPECT_EQ(s.sigma.Text(), "1.5") << "the stored sigma value as text";
    EXPECT_TRUE(model.IsReady()) << c.first;
  }
}

TEST_F(ModelFileTest, VersionThirteenHasNoInitialProbabilityExpressions) {
  Bytes b;
  b.Int(313).Int(2).Double(1).Double(1).Double(1).Parameters(500, 0.0);
  // Sigma is stored twice here, as the number 0.25 and as a text after the coordinates; the checks
  // below expect the text to win.
  for (int i = 0; i < 2; ++i)
    b.Str("S").Str("0").Double(0.25).Int(i).Int(3).Double(0.5).Double(0.5).Str("0.1*x").Int(4);
  b.Int(0).Int(1).Str("1").Int(0).Int(1).Int(1).Str("2").Int(0).Int(1).Int(0);
  b.Int(0).Int(1).Str("x");                // no variables, one function
  b.Str("AUTO").Int(1).Int(1).Int(0);      // gating text, use, automatic, channel current
  b.Double(5e-6).Double(2.0);
  // A reserved record is six ints, two doubles and a string. Its first int is its own index, so a
  // reader that slips by a record is noticed.
  for (int r = 0; r < Model::kReservedRecords; ++r) b.Int(r).Int(0).Int(0).Int(0).Int(0).Int(0).Double(0).Double(0).Str("r");
  b.Int(17);
  // These pairs fill the whole table of kMaxStates entries, although the model has two states.
  for (int i = 0; i < Model::kMaxStates; ++i) b.Double(0.5).Int(i % 2);
  Model model;
  ASSERT_TRUE(Load(model, b.data)) << ui.MessageLog();
  ModelState s;
  ASSERT_TRUE(model.GetState(1, s));
  EXPECT_EQ(s.initialProbability.Text(), "1");
  EXPECT_EQ(s.sigma.Text(), "0.1*x");
  EXPECT_EQ(s.reserved2, 4);
  EXPECT_EQ(model.autoGatingCurrent, 1);
  EXPECT_EQ(model.useChannelCurrent, 0);
  EXPECT_EQ(model.reservedRecords[9].ints[0], 9);
  EXPECT_EQ(model.reservedInt, 17);
  EXPECT_EQ(model.initialProbabilityFlags[3], 1);
  EXPECT_EQ(model.initialProbabilityValues[3], 0.5);
  EXPECT_TRUE(model.IsReady());
}

TEST_F(ModelFileTest, BadCountsAreReported) {
  Model model;
  Fill(model);
  const std::string before = Save(model, "before.mod");
  // 150 is refused as a state count, so four bytes are enough for this file.
  ASSERT_FALSE(Load(model, Bytes().Int(150).data));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "bad #of states");
  EXPECT_EQ(Save(model, "after.mod"), before);

  // 101 variables are ignored, and the reading goes on with the functions.
  Bytes b;
  b.Int(307).Int(2).Double(1).Double(1).Double(1).Parameters(500, 0.0);
  for (int i = 0; i < 2; ++i) b.Str("S").Str("0").Double(0).Int(i).Int(0).Double(0.5).Double(0.5);
  b.Int(0).Int(1).Str("1").Int(0).Int(1).Int(1).Str("2").Int(0).Int(1).Int(0);
  // No variable texts follow the refused count: the next int is already the number of functions.
  b.Int(101).Int(1).Str("x*2");
  Model loaded;
  ASSERT_TRUE(Load(loaded, b.data));
  EXPECT_EQ(ui.Messages().back().text, "Error: bad # of variables, will ignore them");
  EXPECT_EQ(loaded.NVariables(), 0);
  EXPECT_EQ(loaded.NFunctions(), 1);
  std::string f;
  loaded.GetFunction(0, f);
  EXPECT_EQ(f, "x*2");
  EXPECT_TRUE(loaded.IsReady());
}

TEST_F(ModelFileTest, AVariableThatDoesNotParseBeforeTheLastFailsTheLoad) {
  // Builds a version 7 file with two linked states, the given variables and no functions.
  auto file = [](const std::vector<std::string>& variables) {
    Bytes b;
    b.Int(307).Int(2).Double(1).Double(1).Double(1).Parameters(500, 0.0);
    for (int i = 0; i < 2; ++i) b.Str("S").Str("0").Double(0).Int(i).Int(0).Double(0.5).Double(0.5);
    b.Int(0).Int(1).Str("1").Int(0).Int(1).Int(1).Str("2").Int(0).Int(1).Int(0);
    b.Int(static_cast<int>(variables.size()));
    for (const std::string& v : variables) b.Str(v);
    b.Int(0);
    return b.data;
  };
  Model model;
  Fill(model);
  const std::string before = Save(model, "before.mod");
  // The broken variable comes first and another follows it, so the load is refused and the model
  // keeps its content.
  EXPECT_FALSE(Load(model, file({"x+y", "1"})));
  EXPECT_EQ(ui.Messages().back().text, "Error loading a variable");
  EXPECT_EQ(Save(model, "after.mod"), before);

  // The last one lines up: kept without a tree, the model loads.
  ASSERT_TRUE(Load(model, file({"1", "x+y"})));
  EXPECT_EQ(model.NVariables(), 2);
  EXPECT_TRUE(model.IsReady()) << "nothing uses the broken variable";
}

// A sum of 2^depth x's, as balanced as it can be: its tree takes some 30
// bytes of memory for each character of its text.
std::string BalancedSum(int depth) {
  // A level doubles the text and adds three characters, which gives 4 * 2^depth - 3 in total: 4093
  // characters at depth 10 and 1048573 at depth 18.
  return depth == 0 ? "x" : "(" + BalancedSum(depth - 1) + "+" + BalancedSum(depth - 1) + ")";
}

TEST_F(ModelFileTest, ExpressionsWhoseTreesTheFileCannotPayForAreRefusedBeforeTheyAreParsed) {
  for (const int depth : {10, 18}) {
    SCOPED_TRACE(depth);
    ui.ClearRecords();
    Bytes b;
    b.Int(307).Int(0).Double(1).Double(1).Double(1).Parameters(500, 0.0);
    b.Int(1).Str(BalancedSum(depth)).Int(0);
    Model model;
    bool loaded = false;
    // The file image and the model are made outside the lambda, so only the load is measured. At
    // depth 18 the limit comes to about 21 million bytes, less than the tree alone would take.
    const auto used = allocation_meter::During([&] { loaded = Load(model, b.data); });
    // Four bytes for each byte of the file and 16 MB for every file.
    EXPECT_LE(used.peak, 4 * b.data.size() + (16u << 20));
    if (depth == 10) {
      EXPECT_TRUE(loaded) << ui.MessageLog();
      EXPECT_EQ(model.NVariables(), 1);
    } else {
      // A million characters: some 30 MB of tree from a file of 1 MB.
      EXPECT_FALSE(loaded);
      EXPECT_EQ(ui.Messages().back().text, "Error loading a variable");
      EXPECT_EQ(model.NVariables(), 0);
    }
  }
}

TEST_F(ModelFileTest, ACutFileIsRefusedAndLeavesTheModelAsItWas) {
  Model source;
  Fill(source);
  const std::string full = Save(source, "full.mod");
  Model model;
  // Differs from the source and has a fast link, so that a partly applied file would show in the
  // bytes, the readiness or the groups.
  BuildModel(model, 3, {{0, 1, "1", 1}, {1, 2, "2"}, {2, 1, "3"}});
  model.A[0] = 123;
  const std::string before = Save(model, "before.mod");
  const bool ready = model.IsReady();
  const int groups = model.NGroups();
  for (int k = 0; k < 100; ++k) {
    // Steps through the file by hundredths, starting with an empty one. The extra 0 to 6 bytes
    // vary where within a field the cut falls.
    const std::size_t cut = full.size() * static_cast<std::size_t>(k) / 100 + static_cast<std::size_t>(k % 7);
    ASSERT_LT(cut, full.size());
    ui.ClearRecords();
    EXPECT_FALSE(Load(model, full.substr(0, cut))) << "cut at " << cut;
    EXPECT_EQ(ui.Messages().size(), 1u) << "cut at " << cut << ": " << ui.MessageLog();
    // Stops at the first difference, because the following cuts reuse this model and would fail
    // along with it.
    ASSERT_EQ(Save(model, "after.mod"), before) << "cut at " << cut;
    ASSERT_EQ(model.IsReady(), ready);
    ASSERT_EQ(model.NGroups(), groups);
  }
  ASSERT_TRUE(Load(model, full));
  EXPECT_EQ(model.ToText(), source.ToText());
}

TEST_F(ModelFileTest, CorruptBytesAreReadOrRefusedWithTheModelKept) {
  Model source;
  Fill(source);
  const std::string full = Save(source, "full.mod");
  Model model;
  BuildModel(model, 2, {{0, 1, "1"}, {1, 0, "2"}});
  const std::string before = Save(model, "before.mod");
  std::uint32_t seed = 2024;
  // A fixed seed makes the damage the same on every run. The unsigned arithmetic wraps at 32 bits,
  // and the new byte is taken from the top bits, which vary better than the low ones in such a
  // generator.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int k = 0; k < 60; ++k) {
    std::string bytes = full;
    for (int flips = 0; flips < 3; ++flips) bytes[next() % bytes.size()] = static_cast<char>(next() >> 24);
    // Loads into a copy, so that an accepted file does not change the starting point of the next
    // round. Damaged bytes may still form a readable file; only a refusal has a result to check.
    Model trial(model);
    if (!Load(trial, bytes)) EXPECT_EQ(Save(trial, "after.mod"), before) << k;
  }
}

}  // namespace
