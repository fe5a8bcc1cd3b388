// Truncated and corrupted Pulse triples: a message and a refused file,
// never a crash or a read past a buffer.
#include <gtest/gtest.h>

#include "PulseTestSupport.h"

using namespace pulsefix;

namespace {

struct FlavorCase {
  Flavor flavor;
  const char* version;
  bool big;
};

const std::vector<FlavorCase> kCases = {
    {Flavor::k865, "v8.65", false},   {Flavor::k86, "v8.61", true},       {Flavor::kV807, "v8.07", false},
    {Flavor::kMac, "v7.1", true},     {Flavor::kPulsed853, "v8.53", true}, {Flavor::kPulsed, "v8.30", false},
    {Flavor::k865, "v8.80", true},
};

std::string& Part(Bytes& b, char file) { return file == 'l' ? b.pul : file == 'g' ? b.pgf : b.dat; }

void ExpectRefused(const Bytes& b, const Files& f, const std::string& what) {
  TempDir dir;
  Outcome o = LoadDat(WriteFiles(b, dir.Path()), {}, FileTypeOf(f), f.bigEndian ? 1 : 0);
  EXPECT_FALSE(o.ok) << what;
  // One message that names the file and says why: the reader's own words
  // joined into it, or a reason of the dispatch, never only the general one.
  ASSERT_EQ(o.messages.size(), 1u) << what << "\n" << o.Log();
  const std::string& text = o.messages[0].text;
  EXPECT_NE(text.find("\"rec.dat\": "), std::string::npos) << what << "\n" << o.Log();
  EXPECT_EQ(text.find("its contents are damaged or not of this kind"), std::string::npos) << what << "\n" << o.Log();
}

}  // namespace

TEST(PulseRobustness, TruncationAtEveryRecordBoundary) {
  for (const FlavorCase& c : kCases) {
    const Files f = RichFiles(c.flavor, c.version, c.big);
    const Bytes whole = Build(f);
    {
      TempDir dir;
      Outcome o = LoadDat(WriteFiles(whole, dir.Path()), {}, FileTypeOf(f), c.big ? 1 : 0);
      ASSERT_TRUE(o.ok) << c.version << o.Log();
    }
    for (char file : {'l', 'g', 'd'}) {
      const std::vector<std::size_t>& bounds = file == 'l' ? whole.pulBounds : file == 'g' ? whole.pgfBounds : whole.datBounds;
      for (std::size_t at : bounds) {
        Bytes b = whole;
        Part(b, file).resize(at);
        ExpectRefused(b, f, std::string(c.version) + " " + file + " cut at " + std::to_string(at));
      }
    }
  }
}

TEST(PulseRobustness, CorruptedCounts) {
  for (const FlavorCase& c : kCases) {
    const Files f = RichFiles(c.flavor, c.version, c.big);
    const Bytes whole = Build(f);
    for (const Field& field : whole.counts) {
      const std::int64_t huge = field.width == 2 ? 0x7FFF : 0x7FFFFFFF;
      for (std::int64_t value : {huge, std::int64_t{-1}}) {
        // Stimulation 0 and below is replaced by 1 where the format says so.
        if (value < 0 && std::string(field.what) == "stimulation number" && c.flavor != Flavor::kMac) continue;
        Bytes b = whole;
        Poke(Part(b, field.file), field.offset, field.width, value, c.big);
        ExpectRefused(b, f, std::string(c.version) + " " + field.what + " at " + std::to_string(field.offset) +
                                " = " + std::to_string(value));
      }
    }
  }
}

// Detection on damaged companions never accepts what the reader then
// cannot read silently: a file it takes is refused in one message, with
// what the reader met.
TEST(PulseRobustness, DetectionOnTruncatedCompanions) {
  const Files f = RichFiles(Flavor::k865, "v8.65", false);
  const Bytes whole = Build(f);
  for (char file : {'l', 'g'}) {
    const std::vector<std::size_t>& bounds = file == 'l' ? whole.pulBounds : whole.pgfBounds;
    for (std::size_t at : bounds) {
      Bytes b = whole;
      Part(b, file).resize(at);
      TempDir dir;
      Outcome o = LoadDat(WriteFiles(b, dir.Path()));
      EXPECT_FALSE(o.ok) << file << at;
      if (o.fileType != kFileUnknown) {
        ASSERT_EQ(o.messages.size(), 1u) << file << at << o.Log();
        EXPECT_EQ(o.messages[0].text.find("its contents are damaged or not of this kind"), std::string::npos)
            << file << at << o.Log();
      }
    }
  }
}
