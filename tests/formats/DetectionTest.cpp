// The file-type detection: which probe takes which file, in which order,
// and the byte order it leaves for the HEKA readers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/util/ByteOrder.h"
#include "formats/Dispatch.h"
#include "formats/heka/PulseCompanions.h"
#include "platform/scripted/ScriptedBackend.h"
#include "core/settings/VudSettings.h"
#include "support/TempDir.h"
#include "support/TestData.h"

namespace {

// What one detection run left behind. The swap of -1 is neither of the values the tests expect, so
// a probe run that leaves it unset shows up as a failure.
struct Detected {
  int type = 0;
  int swap = -1;
  std::vector<platform::ShownMessage> messages;
};

// Runs the detection on one file with a scripted user interface in place, so that messages are
// collected instead of shown. Opening is checked with EXPECT because ASSERT returns without a
// value and cannot be used in a function that returns one. With useLibrary at 0, an ABF 2 file
// stays unknown.
Detected Detect(const std::string& path, int useLibrary = 0) {
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  VudSettings settings;
  settings.UseAbfLibrary = useLibrary;
  BinaryFile file;
  EXPECT_TRUE(file.Open(path, BinaryFile::Mode::Read)) << path;
  Detected d;
  d.type = DetectFileType(file, path, settings, &d.swap);
  // The byte order handed back must agree with the flag kept outside the call.
  EXPECT_EQ(d.swap, SwapBytesFlag());
  // The messages are copied out here because ui ends with this function.
  d.messages = ui.Messages();
  return d;
}

// `size` bytes of 0x01 with `head` at their start.
std::string Bytes(std::size_t size, const std::string& head = {}) {
  // The filler is 0x01 rather than zero: a 16-bit word of it is 257 in either byte order, and a
  // float is about 2.4e-38, small but positive. A head longer than size is cut to fit.
  std::string b(size, '\x01');
  std::memcpy(b.data(), head.data(), std::min(head.size(), size));
  return b;
}

// Writes v at offset at. StoreLE stores the low byte first, so reversing the value beforehand
// gives big-endian bytes: the 16-bit value 200 becomes 00 C8 instead of C8 00. The string must
// already reach past at + sizeof(T), since it is not grown.
template <typename T>
std::string& Put(std::string& b, std::size_t at, T v, bool bigEndian = false) {
  StoreLE(b.data() + at, bigEndian ? ReverseBytes(v) : v);
  return b;
}

// An ABF 1.x header: "ABF ", version 1.83, 4 tags (whose count at 48 reads
// as a tiny positive float).
std::string AbfHead() {
  std::string b = Bytes(4096, "ABF ");
  Put(b, 4, 1.83f);
  Put(b, 48, std::int32_t{4});
  return b;
}

// A .pgf whose version word at 20 is `word`, stored in the given order.
std::string Pgf(std::int16_t word, bool bigEndian) {
  std::string b = Bytes(64);
  return Put(b, 20, word, bigEndian);
}

// A .pul whose root record (from byte 24) carries the version text at 26.
std::string Pul(const std::string& version, std::size_t size = 600) {
  std::string b(size, '\0');
  // The comparison with 26 comes before the subtraction because size is unsigned and size - 26
  // would wrap to a huge count for a shorter file. The zero fill ends the version text.
  std::memcpy(b.data() + 26, version.data(), std::min(version.size(), size > 26 ? size - 26 : 0));
  return b;
}

}  // namespace

// Covers files recognised from their own bytes, with no companions beside them. Most refused
// variants are copies of an accepted file with one field changed, so a wrong result points to that
// field.
TEST(Detection, SizeLimitAndMagicNumbers) {
  TempDir dir;
  std::string biologic = Bytes(400);
  std::memcpy(biologic.data() + 4, "BIOLOGIC", 8);
  std::string tovi = Bytes(6000, std::string(5120, '\0'));
  Put(tovi, 74, std::int32_t{3}, true);
  tovi[78] = 0;
  Put(tovi, 288, std::int32_t{100}, true);
  Put(tovi, 168, 0.1, true);
  // Differs from tovi only in the 32-bit number at 74, 0 instead of 3, which is enough for the
  // file to be refused.
  std::string toviNoSweeps = tovi;
  Put(toviNoSweeps, 74, std::int32_t{0}, true);
  std::string abf2 = Bytes(4096, "ABF2");
  Put(abf2, 48, 3.0f);
  std::string lowerAbf = AbfHead();
  std::memcpy(lowerAbf.data(), "abf ", 4);
  std::string pclamp = Bytes(1024, std::string(1024, '\0'));
  Put(pclamp, 0, 10.0f);
  Put(pclamp, 48, 3.0f);
  // The float at 48 separates two formats that otherwise share these bytes: 3.0 gives pCLAMP 5.5,
  // while 0.0 and -2.0 give clampan. Cutting the same clampan header from 1024 to 1000 bytes makes
  // it unknown.
  std::string clampan = pclamp;
  Put(clampan, 48, 0.0f);
  std::string clampanNegative = pclamp;
  Put(clampanNegative, 48, -2.0f);
  std::string shortClampan = clampan.substr(0, 1000);
  std::string atari = Bytes(300, std::string(300, '\0'));
  Put(atari, 18, std::int16_t{200}, true);
  Put(atari, 20, std::int16_t{200}, true);
  std::string atari306 = atari;
  Put(atari306, 18, std::int16_t{306}, true);
  Put(atari306, 20, std::int16_t{306}, true);
  // The words at 18 and 20 have to agree: 200 with 200 and 306 with 306 are accepted, but 200 with
  // 306 is not.
  std::string atariMixed = atari;
  Put(atariMixed, 20, std::int16_t{306}, true);
  // Has the ABF2 signature together with a negative float at 48 and the two Atari words, and must
  // still not be taken for an Atari file.
  std::string abf2Atari = abf2;
  Put(abf2Atari, 48, -1.0f);
  Put(abf2Atari, 18, std::int16_t{200}, true);
  Put(abf2Atari, 20, std::int16_t{200}, true);

  struct Case {
    const char* what;
    std::string bytes;
    int type;
  };
  // The first two rows fix the size limit: the same magic is ignored at 99 bytes and found at 100.
  // The length 5 given for "12.0\0" keeps the null byte, which a string built from the bare
  // literal would drop.
  const std::vector<Case> cases = {
      {"99 bytes, even with a magic", Bytes(99, "KoPulse"), kFileUnknown},
      {"100 bytes are probed", Bytes(100, "KoPulse"), kFileKoPulse},
      {"AxoGraph X", Bytes(200, "axgx"), kFileAxograph},
      {"own analysis file", Bytes(200, std::string("12.0\0", 5)), kFileOwnAnalysis},
      {"DTR", biologic, kFileDtr},
      {"Pulse++", tovi, kFilePulsePlusPlus},
      {"Pulse++ header without sweeps", toviNoSweeps, kFileUnknown},
      {"ABF 1.x with tags", AbfHead(), kFileAbf},
      {"abf in lower case", lowerAbf, kFileUnknown},
      {"ABF2 with a positive float at 48", abf2, kFileUnknown},
      {"ABF2 with Atari words", abf2Atari, kFileUnknown},
      {"pCLAMP 5.5 whose first float is 10", pclamp, kFilePclamp55},
      {"clampan", clampan, kFileClampan},
      {"clampan with a negative count", clampanNegative, kFileClampan},
      {"clampan header cut short", shortClampan, kFileUnknown},
      {"Atari 200", atari, kFileAtari},
      {"Atari 306", atari306, kFileAtari},
      {"Atari values mixed", atariMixed, kFileUnknown},
      {"nothing known", Bytes(5000), kFileUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Detected d = Detect(dir.Write("f.bin", c.bytes));
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.swap, 1) << "only the HEKA probes change the byte order";
    // An ABF 2 file without our library is known for what it is, and said.
    const bool abf2 = c.bytes.compare(0, 4, "ABF2") == 0;
    EXPECT_EQ(d.messages.size(), abf2 ? 1u : 0u);
  }
}

// The version word in the .pgf decides both type and byte order. Pgf(8, true) stores 00 08, which
// reads as 2048 in little-endian order and as 8 once reversed, so the type is PULSED and swap is
// 1; Pgf(8, false) reads as 8 directly and leaves swap at 0.
TEST(Detection, CompanionTreeFiles) {
  struct Case {
    const char* what;
    std::string dat;  // name of the opened file
    std::string pul;  // "" : none
    std::string pgf;
    std::string pgfBytes;
    std::string datBytes;
    int type;
    int swap;
  };
  // Rows whose companions must not be found pair this valid PULSED tree with an ABF .dat. If the
  // name matching became too loose, they would turn from ABF into PULSED.
  const std::string pulsed = Pgf(8, false);
  const std::vector<Case> cases = {
      {"Mac, stored as read", "x.dat", "x.pul", "x.pgf", Pgf(7, false), Bytes(200), kFileMacPulse, 0},
      {"Mac, other byte order", "x.dat", "x.pul", "x.pgf", Pgf(7, true), Bytes(200), kFileMacPulse, 1},
      {"PULSED, stored as read", "x.dat", "x.pul", "x.pgf", pulsed, Bytes(200), kFilePulsed78, 0},
      {"PULSED, other byte order", "x.dat", "x.pul", "x.pgf", Pgf(8, true), Bytes(200), kFilePulsed78, 1},
      {"unknown version beats a later probe", "x.dat", "x.pul", "x.pgf", Pgf(9, false), AbfHead(), kFileUnknown, 1},
      {"KoPulse wins over companions", "x.dat", "x.pul", "x.pgf", pulsed, Bytes(200, "KoPulse"), kFileKoPulse, 1},
      {"only one companion", "x.dat", "x.pul", "", pulsed, AbfHead(), kFileAbf, 1},
      {"extensions in capitals", "X.DAT", "X.PUL", "X.PGF", pulsed, Bytes(200), kFilePulsed78, 0},
      {"capitals beside lower case", "x.dat", "x.PUL", "x.Pgf", pulsed, Bytes(200), kFilePulsed78, 0},
      {"name without a three-character extension", "xdat", "xpul", "xpgf", pulsed, AbfHead(), kFileAbf, 1},
      {"four-character extension", "x.data", "x.dpul", "x.dpgf", pulsed, AbfHead(), kFileAbf, 1},
      {"other stem", "x.dat", "y.pul", "y.pgf", pulsed, AbfHead(), kFileAbf, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each row keeps the companions of one row from being found by the next.
    TempDir dir;
    // The text "none" matches no Pulse 8 version, which leaves the decision to the .pgf word.
    if (!c.pul.empty()) dir.Write(c.pul, Pul("none"));
    if (!c.pgf.empty()) dir.Write(c.pgf, c.pgfBytes);
    Detected d = Detect(dir.Write(c.dat, c.datBytes));
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.swap, c.swap);
    EXPECT_TRUE(d.messages.empty());
  }
}

// The 25 bytes of the .pgf include the version word at 20 but not a whole root. That failure ends
// the detection: the .dat is a valid ABF header, yet the type is unknown, and the message appears
// once.
TEST(Detection, ShortStimulusTreeIsReportedOnce) {
  TempDir dir;
  dir.Write("x.pul", Pul("v8.65"));
  dir.Write("x.pgf", Bytes(25));
  Detected d = Detect(dir.Write("x.dat", AbfHead()));
  EXPECT_EQ(d.type, kFileUnknown);
  ASSERT_EQ(d.messages.size(), 1u);
  EXPECT_EQ(d.messages[0].text, "could not read stim root");
  EXPECT_EQ(d.messages[0].caption, "ERROR IN READING PGF FILE");
}

// The version text in the .pul root is tried together with the .pgf word. The text must match
// exactly, so "v8.651" and "V8.65" fall through to PULSED, while "v8.60" and "v8.61" share one
// type. Word 9 is accepted beside a known version, though it makes the file unknown beside the
// text "none".
TEST(Detection, PulseVersionsByRootText) {
  struct Case {
    std::string version;
    std::int16_t word;
    bool bigEndian;
    int type;
    int swap;
  };
  const std::vector<Case> cases = {
      {"v8.80", 8, false, kFilePulse880, 0},
      {"v8.80", 8, true, kFilePulse880, 1},
      {"v8.07", 8, true, kFilePulseV807, 1},
      {"v8.07", 8, false, kFilePulsed78, 0},  // refused by the v8.07 check, then PULSED
      {"v8.07", 9, false, kFilePulseV807, 0},
      {"v8.74", 8, false, kFilePulse874, 0},
      {"v8.70", 8, false, kFilePulse870, 0},
      {"v8.60", 8, false, kFilePulse861, 0},
      {"v8.61", 8, true, kFilePulse861, 1},
      {"v8.65", 8, false, kFilePulse865, 0},
      {"v8.65", 9, false, kFilePulse865, 0},
      {"v8.65", 7, false, kFileMacPulse, 0},  // version 7 is never a Pulse 8 file
      {"v8.651", 8, false, kFilePulsed78, 0},
      {"V8.65", 8, false, kFilePulsed78, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + " word " + std::to_string(c.word) + (c.bigEndian ? " big-endian" : ""));
    TempDir dir;
    dir.Write("x.pul", Pul(c.version));
    dir.Write("x.pgf", Pgf(c.word, c.bigEndian));
    Detected d = Detect(dir.Write("x.dat", Bytes(200)));
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.swap, c.swap);
  }
}

// The .pul has 471 bytes, which leaves 447 for a root that starts at 24. Unlike a short .pgf, this
// does not end the detection: the message is shown and the .pgf word 8 still gives PULSED.
TEST(Detection, ShortPulseRootIsReported) {
  TempDir dir;
  dir.Write("x.pul", Pul("v8.65", 471));
  dir.Write("x.pgf", Pgf(8, false));
  Detected d = Detect(dir.Write("x.dat", Bytes(200)));
  EXPECT_EQ(d.type, kFilePulsed78);
  ASSERT_EQ(d.messages.size(), 1u);
  EXPECT_EQ(d.messages[0].text, "could not read Root");
}

TEST(Detection, PatchMasterBundles) {
  TempDir dir;
  // Builds a bundle header whose table starts at 64 with 16 bytes per item: two 32-bit numbers,
  // then the extension. Item 1 therefore has its fields at 80, 84 and 88. The count at 48 is
  // passed separately from the extensions so that a header can claim more items than it lists.
  // Byte 52 tells the byte order of the numbers and, being a single byte, reads the same in both.
  auto bundle = [](std::int32_t items, bool littleEndian, std::vector<std::string> extensions) {
    std::string b(1024, '\0');
    std::memcpy(b.data(), "DAT2", 4);
    Put(b, 48, items, !littleEndian);
    b[52] = littleEndian ? 1 : 0;
    for (std::size_t i = 0; i < extensions.size(); ++i) {
      Put(b, 64 + 16 * i, std::int32_t{256}, !littleEndian);
      Put(b, 68 + 16 * i, std::int32_t{100}, !littleEndian);
      std::memcpy(b.data() + 72 + 16 * i, extensions[i].data(), extensions[i].size());
    }
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
    int type;
    std::string message;
  };
  // A bundle needs its .pgf part and at least 3 items. A missing part is refused in silence, but a
  // count that is too small or runs past the end is reported. A million items of 16 bytes would
  // need about 16 MB, and the file has 1024 bytes.
  const std::vector<Case> cases = {
      {"three parts", bundle(3, true, {".dat", ".pul", ".pgf"}), kFilePatchMaster, ""},
      {"big-endian table", bundle(5, false, {".amp", ".dat", ".pul", ".pgf", ".sol"}), kFilePatchMaster, ""},
      {"no stimulus tree", bundle(3, true, {".dat", ".pul", ".amp"}), kFileUnknown, ""},
      {"too few items", bundle(2, true, {".dat", ".pul"}), kFileUnknown, "Less than 3 items"},
      {"more items than the file holds", bundle(1000000, true, {".dat", ".pul", ".pgf"}), kFileUnknown,
       "Could not read a bundle item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Detected d = Detect(dir.Write("b.dat", c.bytes));
    EXPECT_EQ(d.type, c.type);
    if (c.message.empty()) {
      EXPECT_TRUE(d.messages.empty());
    } else {
      // ASSERT stops the test here, since reading messages[0] from an empty list would be
      // undefined.
      ASSERT_EQ(d.messages.size(), 1u);
      EXPECT_EQ(d.messages[0].text, c.message);
    }
  }
}

TEST(Detection, SharedRecordings) {
  VUD_REQUIRE_TESTDATA("abf1");
  struct Case {
    std::string file;
    int type;
  };
  // The ABF 2 recordings are expected to be unknown because Detect leaves the ABF library off by
  // default.
  const std::vector<Case> cases = {
      {"abf1/File_axon_2.abf", kFileAbf},  // four tags: its float at 48 is positive
      {"abf1/multichannelAbf1WithTags.abf", kFileAbf},
      {"abf1/sctrace_cluster.abf", kFileAbf},
      {"abf2/18425108.abf", kFileUnknown},
      {"abf2/2020_07_29_0062.abf", kFileUnknown},
      {"heka_dat/loadheka_1.dat", kFilePatchMaster},
      {"heka_dat/patchview_test_singleFP.dat", kFilePatchMaster},
      {"axograph/AxoGraph_X_File.axgx", kFileAxograph},
  };
  for (const Case& c : cases) {
    // Recordings that are not present are passed over, so a pass covers just those found on this
    // machine.
    if (!std::filesystem::exists(TestDataPath(c.file))) continue;
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Detect(TestDataPath(c.file)).type, c.type);
  }
}

// Companions are found whatever the case of their extension, but an exact lower-case name wins
// when both exist. The path returned has the spelling found on disk, such as b.PGF for a request
// for "pgf".
TEST(Detection, CompanionNames) {
  TempDir dir;
  dir.Write("a.PuL", "");
  dir.Write("a.pul", "");
  EXPECT_EQ(FindPulseCompanion(dir.File("a.dat"), "pul"), dir.File("a.pul"));
  dir.Write("b.PGF", "");
  EXPECT_EQ(FindPulseCompanion(dir.File("b.DAT"), "pgf"), dir.File("b.PGF"));
  dir.Write("c.pGf", "");
  EXPECT_EQ(FindPulseCompanion(dir.File("c.dat"), "pgf"), dir.File("c.pGf"));
  EXPECT_FALSE(FindPulseCompanion(dir.File("c.dat"), "pul"));
  EXPECT_FALSE(FindPulseCompanion(dir.File(".pgf"), "pgf"));
  // The companion c.pGf exists, but a name without an extension has nothing to replace, so no
  // companion is returned.
  EXPECT_FALSE(FindPulseCompanion(dir.File("c"), "pgf"));
}
