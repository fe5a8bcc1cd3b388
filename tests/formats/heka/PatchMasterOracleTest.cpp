// The real bundles of the shared test data against what an independent
// reader (heka_reader) reports in their .oracle.txt files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "core/recording/Recording.h"
#include "formats/RecordingDump.h"
#include "platform/Profile.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/MainFrame.h"
#include "shell/document/VudDoc.h"
#include "support/TestData.h"

namespace {

struct OracleTrace {
  std::string units;
  int points = 0;
  double dt = 0;
  std::vector<double> first;
  double sum = 0;
};

struct OracleSweep {
  std::vector<OracleTrace> traces;
};

struct Oracle {
  std::vector<std::vector<OracleSweep>> series;  // over all groups, in tree order
};

std::vector<double> Numbers(const std::string& list) {
  std::vector<double> v;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) v.push_back(std::stod(item));
  return v;
}

Oracle ParseOracle(const std::string& path) {
  Oracle oracle;
  std::ifstream in(path);
  std::string line;
  const std::regex series(R"(^ series \d+ )");
  const std::regex sweep(R"(^  sweep \d+ )");
  const std::regex trace(R"(^   trace \d+ .* n=(\d+) dt=(\S+) s units='([^']*)')");
  const std::regex values(R"(^    first5=\[(.*)\] sum=(\S+))");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, series)) {
      oracle.series.emplace_back();
    } else if (std::regex_search(line, sweep)) {
      oracle.series.back().emplace_back();
    } else if (std::regex_search(line, m, trace)) {
      OracleTrace t;
      t.points = std::stoi(m[1]);
      t.dt = std::stod(m[2]);
      t.units = m[3];
      oracle.series.back().back().traces.push_back(t);
    } else if (std::regex_search(line, m, values)) {
      OracleTrace& t = oracle.series.back().back().traces.back();
      t.first = Numbers(m[1]);
      t.sum = std::stod(m[2]);
    }
  }
  return oracle;
}

struct DumpSeries {
  int first = 0, entries = 0, channels = 0;
  double dt = 0;
};

struct DumpChannel {
  int points = 0;
  std::vector<double> first;
  double sum = 0;
};

struct Dump {
  std::vector<DumpSeries> series;
  std::map<std::pair<int, int>, DumpChannel> channels;  // (entry, channel)
};

Dump ParseDump(const std::string& text) {
  Dump dump;
  std::stringstream in(text);
  std::string line;
  const std::regex series(R"(^series \d+ first (\d+) entries (\d+) channels (\d+) dt (\S+) )");
  const std::regex entry(R"(^entry (\d+) channel (\d+) points (\d+) scale \S+ first(.*) sum (\S+)$)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, series)) {
      dump.series.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stod(m[4])});
    } else if (std::regex_search(line, m, entry)) {
      DumpChannel c;
      c.points = std::stoi(m[3]);
      std::stringstream values(m[4].str());
      double v;
      while (values >> v) c.first.push_back(v);
      c.sum = std::stod(m[5]);
      dump.channels[{std::stoi(m[1]), std::stoi(m[2])}] = c;
    }
  }
  return dump;
}

void ExpectNear(double expected, double actual, const std::string& what) {
  const double tolerance = 1e-6 * std::max(std::fabs(expected), std::fabs(actual)) + 1e-300;
  EXPECT_LE(std::fabs(expected - actual), tolerance) << what << ": expected " << expected << ", got " << actual;
}

class PatchMasterOracle : public ::testing::TestWithParam<const char*> {};

// The reader takes trace 0 of every sweep as channel 0 and the second
// channel's trace as channel 1: trace 1, or trace 2 when the stimulation has
// leak sweeps (trace 1 is then channel 0's leak). Neither bundle has leak
// sweeps, so entry k channel c is the oracle's sweep k (counted over all
// groups and series) trace c: loadheka_1 has I-mon as channel 0 and V-mon as
// channel 1, patchview_test_singleFP has its only trace Vmon-1 as channel 0.
TEST_P(PatchMasterOracle, AgreesWithTheIndependentReader) {
  const std::string name = std::string("heka_dat/") + GetParam();
  VUD_REQUIRE_TESTDATA(name);
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  const Oracle oracle = ParseOracle(TestDataPath(name + ".oracle.txt"));
  ASSERT_FALSE(oracle.series.empty());

  // The document's load path, as vud-dump takes it.
  platform::CurrentProfile().FromText("");
  CMainFrame frame;
  CVudDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(TestDataPath(name))) << ui.MessageLog();
  const Recording& recording = doc.recording;
  EXPECT_EQ(recording.sourceFormat, kSourcePatchMaster);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  for (const Series& s : recording.AllSeries()) EXPECT_EQ(s.seriesWord, 0) << "no leak sweeps: trace c is channel c";
  // I-mon in A for loadheka_1, Vmon-1 in V for patchview_test_singleFP.
  EXPECT_EQ(recording.header.GetUnitText(), oracle.series.at(0).at(0).traces.at(0).units);

  const Dump dump = ParseDump(DumpRecording(recording));
  ASSERT_EQ(dump.series.size(), oracle.series.size());
  int k = 0;
  for (std::size_t s = 0; s < oracle.series.size(); ++s) {
    const auto& sweeps = oracle.series[s];
    EXPECT_EQ(dump.series[s].first, k);
    ASSERT_EQ(dump.series[s].entries, static_cast<int>(sweeps.size())) << "series " << s;
    EXPECT_EQ(dump.series[s].channels, static_cast<int>(sweeps.front().traces.size()));
    ExpectNear(sweeps.front().traces.front().dt, dump.series[s].dt, "dt of series " + std::to_string(s));
    for (const OracleSweep& sweep : sweeps) {
      for (std::size_t c = 0; c < sweep.traces.size(); ++c) {
        const OracleTrace& want = sweep.traces[c];
        const std::string where = "entry " + std::to_string(k) + " channel " + std::to_string(c);
        auto it = dump.channels.find({k, static_cast<int>(c)});
        ASSERT_NE(it, dump.channels.end()) << where;
        const DumpChannel& got = it->second;
        EXPECT_EQ(got.points, want.points) << where;
        ASSERT_EQ(got.first.size(), want.first.size()) << where;
        for (std::size_t i = 0; i < want.first.size(); ++i)
          ExpectNear(want.first[i], got.first[i], where + " value " + std::to_string(i));
        ExpectNear(want.sum, got.sum, where + " sum");
      }
      ++k;
    }
  }
  EXPECT_EQ(recording.GetEntryCount(), k);
}

INSTANTIATE_TEST_SUITE_P(SharedBundles, PatchMasterOracle,
                         ::testing::Values("loadheka_1.dat", "patchview_test_singleFP.dat"));

}  // namespace
