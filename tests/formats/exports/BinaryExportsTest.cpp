// The binary trace exports: raw 2-byte and double streams (read by
// numpy.fromfile), the Fetchex 5.5 file (read by our pCLAMP 5.5 reader and
// our ABF library) and the ABF export (read by python3-neo and our readers).
#include <gtest/gtest.h>

#include <cmath>

#include "ExportFixture.h"
#include "core/util/ByteOrder.h"
#include "formats/abf/AbfHeaderTemplate.h"
#include "formats/abf/AbfOracle.h"
#include "formats/abf/AbfTestSupport.h"
#include "formats/exports/AbfTraceExport.h"
#include "support/TestData.h"
#include "formats/exports/BinaryTraceWriter.h"
#include "formats/exports/FetchexWriter.h"
#include "formats/exports/SixteenBitSamples.h"

namespace {

using namespace exports_test;

class BinaryExportsTest : public ::testing::Test {
 protected:
  BinaryExportsTest() { InitAbfHeaderTemplate(177); }
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  TempDir dir;
  StopPoll never;
};

TEST(SixteenBitSamplesTest, SmallestDivisorAndRounding) {
  struct Case {
    std::int64_t min, max, k;
  };
  const Case cases[] = {
      {-32768, 32767, 1}, {0, 32768, 2},       {-32769, 0, 2},       {0, 40000, 2},
      {0, 65534, 2},      {0, 65535, 3},       {-65536, 0, 2},       {-65537, 0, 3},
      {-100000, 100000, 4}, {0, 4294967294LL, 131074},
  };
  for (const Case& c : cases) {
    ValueSpan span;
    span.Add(c.min);
    span.Add(c.max);
    const std::int64_t k = SixteenBitDivisor(span);
    EXPECT_EQ(k, c.k) << c.min << " " << c.max;
    EXPECT_TRUE(FitsSixteenBits(DivideRounded(c.max, k)) && FitsSixteenBits(DivideRounded(c.min, k)));
    if (k > 1)
      EXPECT_FALSE(FitsSixteenBits(DivideRounded(c.max, k - 1)) && FitsSixteenBits(DivideRounded(c.min, k - 1)));
  }
  EXPECT_EQ(DivideRounded(5, 2), 3);
  EXPECT_EQ(DivideRounded(-5, 2), -3);
  EXPECT_EQ(DivideRounded(4, 3), 1);
  EXPECT_EQ(DivideRounded(-4, 3), -1);
}

// Codes 9 to 11 read back by numpy equal sample x scale x unit bit for bit;
// entries of different lengths follow each other without a mark.
TEST_F(BinaryExportsTest, NumpyReadsTheDoublesExactly) {
  VUD_REQUIRE_PYTHON("numpy");
  SeriesLayout layout;
  layout.lengths = {17, 5, 9};
  layout.leaky = {2};
  layout.scale = 1.0 / 3.0 * 1e-12;
  const Recording r = MakeSeries(layout);
  const double scale = r.GetSeriesScale(0, 0);
  const std::pair<int, double> codes[] = {{kBinaryDoubleA, 1.0}, {kBinaryDoubleMicroA, 1e6}, {kBinaryDoublePicoA, 1e12}};
  for (const auto& [code, unit] : codes) {
    SCOPED_TRACE(code);
    const std::string path = dir.File("b" + std::to_string(code) + ".bin");
    WriteToBytes(
        path, [&](ExportFile& f) { return WriteBinaryTraces(SelectAll(r, true), code, SixteenBitGrid{}, f, never); });
    const std::string out = RunPython(dir,
                                      "import sys, numpy\n"
                                      "for x in numpy.fromfile(sys.argv[1], dtype='<f8'):\n"
                                      "    print(repr(float(x)))\n",
                                      path);
    const std::vector<double> read = Numbers(out);
    ASSERT_EQ(read.size(), 31u) << out;
    std::size_t at = 0;
    for (int e = 0; e < 3; ++e) {
      const Entry& entry = r.GetEntry(e);
      for (int i = 0; i < entry.GetNumPoints(0); ++i) {
        const double v = entry.GetData(0)[i] + (entry.HasLeak(0) ? entry.GetLeak(0)[i] : 0);
        EXPECT_EQ(read[at++], v * scale * unit) << e << " " << i;
      }
    }
  }
}

TEST_F(BinaryExportsTest, TwoByteStreamAndItsRanges) {
  SeriesLayout layout;
  layout.lengths = {6, 3};
  layout.sample = [](int e, int i) { return e == 0 ? -3 - i : 100 + i; };
  const Recording r = MakeSeries(layout);
  auto shorts = [&](const TraceSelection& selection) {
    const std::string bytes = WriteToBytes(dir.File("s.bin"), [&](ExportFile& f) {
      return WriteBinaryTraces(selection, kBinaryTwoBytes, SixteenBitGridOf(selection), f, never);
    });
    std::vector<int> values;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      values.push_back(LoadLE<std::int16_t>(reinterpret_cast<const unsigned char*>(bytes.data()) + i));
    return values;
  };
  EXPECT_EQ(shorts(SelectAll(r)), (std::vector<int>{-3, -4, -5, -6, -7, -8, 100, 101, 102}));
  TraceSelection green = SelectAll(r);
  green.green = IndexRange{4, 5};
  EXPECT_EQ(shorts(green), (std::vector<int>{-7, -8, 102})) << "the shorter entry gives only its last sample";
  green.green = IndexRange{2, 1};
  EXPECT_TRUE(shorts(green).empty()) << "reversed cursors write nothing";
}

// Samples beyond 16 bits go onto the grid their range needs: their own
// least step when that is coarse enough (16-bit data that a reader spread
// over a wider grid comes back as recorded), else the smallest whole
// divisor, which moves them by more than half of their own step.
TEST_F(BinaryExportsTest, TwoBytesUseTheGridTheRangeNeeds) {
  // 16-bit levels on a grid of 16384.3 units, the lowest and the highest among them.
  const double wide = 16384.3;
  auto level = [](int i) { return i == 0 ? -32768 : i == 1 ? 32767 : i - 150; };
  const struct {
    const char* what;
    std::function<std::int32_t(int, int)> sample;
    double step;
    bool changes;
    std::function<int(int)> written;  // of sample i of entry 0
  } cases[] = {
      {"within 16 bits", [](int, int i) { return i - 3; }, 1.0, false, [](int i) { return i - 3; }},
      {"one sample of 40000 among unit steps", [](int, int i) { return i == 2 ? 40000 : i - 100; }, 2.0, true,
       [](int i) { return i == 2 ? 20000 : static_cast<int>(std::lround((i - 100) / 2.0)); }},
      {"one sample of 40000 among steps of 4", [](int, int i) { return i == 2 ? 40000 : 4 * i; }, 4.0, false,
       [](int i) { return i == 2 ? 10000 : i; }},
      {"16-bit levels on a wider grid",
       [&](int, int i) { return static_cast<std::int32_t>(std::lround(level(i) * wide)); }, wide, false, level},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SeriesLayout layout;
    layout.lengths = {300};
    layout.sample = c.sample;
    const Recording r = MakeSeries(layout);
    const SixteenBitGrid grid = SixteenBitGridOf(SelectAll(r));
    EXPECT_NEAR(grid.Step(), c.step, 1e-6 * c.step);
    EXPECT_EQ(grid.Changes(), c.changes);
    const std::string bytes = WriteToBytes(dir.File("g.bin"), [&](ExportFile& f) {
      return WriteBinaryTraces(SelectAll(r), kBinaryTwoBytes, grid, f, never);
    });
    ASSERT_EQ(bytes.size(), 600u);
    for (int i = 0; i < 300; ++i)
      ASSERT_EQ(LoadLE<std::int16_t>(reinterpret_cast<const unsigned char*>(bytes.data()) + 2 * i), c.written(i)) << i;
  }
}

// A shared ABF 2 file opened with the default settings (our ABF library,
// which spreads its 16-bit samples over a wider grid) exports 2 bytes per
// sample as the ADC values the file stores, with no change worth a
// message; its ABF export reads back as the file's own values.
TEST_F(BinaryExportsTest, TwoByteAndAbfExportsOfASharedAbf2File) {
  VUD_REQUIRE_TESTDATA("abf2/2018_12_09_pCLAMP11_0001.abf");
  const std::string source = TestDataPath("abf2/2018_12_09_pCLAMP11_0001.abf");
  const std::vector<OracleSegment> oracle = ReadOracle(source + ".oracle.txt");
  ASSERT_EQ(oracle.size(), 10u);
  const LoadedFile loaded = LoadThroughDispatch(source);
  ASSERT_TRUE(loaded.result.ok);
  const Recording& r = loaded.recording;
  ASSERT_EQ(r.GetEntryCount(), 10);
  const TraceSelection selection = SelectAll(r);
  const SixteenBitGrid grid = SixteenBitGridOf(selection);
  EXPECT_GT(grid.Step(), 1000.0) << "the library's samples do not fit 16 bits as they are";
  EXPECT_FALSE(grid.Changes());
  const std::string bytes = WriteToBytes(dir.File("two.bin"), [&](ExportFile& f) {
    return WriteBinaryTraces(selection, kBinaryTwoBytes, grid, f, never);
  });
  ASSERT_EQ(bytes.size(), 2u * 10 * 2000);
  for (std::size_t s = 0; s < 10; ++s) {
    const OracleChannel& c = oracle[s].channels[0];
    double sum = 0.0;
    for (std::size_t i = 0; i < 2000; ++i) {
      const std::int16_t v =
          LoadLE<std::int16_t>(reinterpret_cast<const unsigned char*>(bytes.data()) + 2 * (2000 * s + i));
      if (i < c.rawFirst.size()) EXPECT_EQ(v, c.rawFirst[i]) << s << " " << i;
      sum += v;
    }
    EXPECT_EQ(sum, c.rawSum) << "the ADC values of sweep " << s;
  }

  AbfExportPlan plan;
  std::string refusal;
  ASSERT_TRUE(PlanAbfExport(selection, plan, refusal));
  EXPECT_FALSE(plan.grid.Changes());
  const std::string path = dir.File("again.abf");
  WriteToBytes(path, [&](ExportFile& f) { return WriteAbfTraces(selection, plan, f, never); });
  VudSettings builtIn;
  builtIn.UseAbfLibrary = 0;
  const LoadedFile back = LoadThroughDispatch(path, builtIn);
  ASSERT_TRUE(back.result.ok);
  EXPECT_EQ(back.recording.header.GetUnitText(), r.header.GetUnitText());
  ASSERT_EQ(back.recording.GetEntryCount(), 10);
  const double step = selection.Scale() * grid.Step();
  for (int e = 0; e < 10; ++e) {
    const Entry& a = back.recording.GetEntry(e);
    const Entry& b = r.GetEntry(e);
    ASSERT_EQ(a.GetNumPoints(0), 2000);
    for (int i = 0; i < 2000; ++i)
      ASSERT_NEAR(a.GetData(0)[i] * a.GetScale(0), b.GetData(0)[i] * b.GetScale(0), step / 100) << e << " " << i;
  }
}

// --- Fetchex 5.5 ---

SeriesLayout ThreeThousandSamples() {
  SeriesLayout layout;
  layout.lengths = {1000, 1000, 1000};
  layout.sample = [](int e, int i) { return (e + 1) * 3000 - 5 * i + (i % 7); };
  layout.scale = 6.103515625e-14;
  layout.sampleTime = 1e-4;
  return layout;
}

// The samples of the three entries one after the other.
std::vector<std::int32_t> Stream(const Recording& r) {
  std::vector<std::int32_t> all;
  for (const Entry& entry : r.Entries()) {
    const auto samples = entry.ChannelSamples(0);
    all.insert(all.end(), samples.begin(), samples.end());
  }
  return all;
}

TEST_F(BinaryExportsTest, FetchexCutsTheSamplesIntoWholeEpisodes) {
  const Recording r = MakeSeries(ThreeThousandSamples());
  FetchexPlan plan;
  std::string refusal;
  ASSERT_TRUE(PlanFetchex(SelectAll(r), 1, plan, refusal));
  EXPECT_EQ(plan.episodes, 5);
  EXPECT_EQ(plan.Samples(), 2560);
  EXPECT_EQ(plan.grid.Step(), 1.0);
  const std::string bytes =
      WriteToBytes(dir.File("f.dat"), [&](ExportFile& f) { return WriteFetchex(SelectAll(r), plan, f); });
  ASSERT_EQ(bytes.size(), 6144u);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  EXPECT_EQ(LoadLE<float>(b + 0), 10.0f);
  EXPECT_EQ(LoadLE<float>(b + 8), 512.0f);
  EXPECT_EQ(LoadLE<float>(b + 12), 5.0f);
  EXPECT_EQ(LoadLE<float>(b + 48), 5.0f);
  EXPECT_EQ(LoadLE<float>(b + 52), 100.0f);
  EXPECT_EQ(LoadLE<float>(b + 92), 1.0f) << "the episode length where the pCLAMP 5.5 reader takes it";
  EXPECT_FLOAT_EQ(LoadLE<float>(b + 704), static_cast<float>(1e-12 / 6.103515625e-14 / 819.2));
  EXPECT_FLOAT_EQ(LoadLE<float>(b + 764), static_cast<float>(1.0 / (204.8 * 6.103515625e-14)));
  EXPECT_EQ(LoadLE<float>(b + 768), 1.0f);
  EXPECT_EQ(bytes.substr(320, 77), std::string(r.header.headerText.data(), 77));
  EXPECT_EQ(bytes.substr(397, 3), std::string("\xB5s\0", 3));
  EXPECT_EQ(bytes.substr(896, 3), std::string("pA\0", 3));
  const std::vector<std::int32_t> stream = Stream(r);
  for (int i = 0; i < 2560; ++i) ASSERT_EQ(LoadLE<std::int16_t>(b + 1024 + 2 * i), stream[static_cast<std::size_t>(i)]);
}

// The file loads through the document's load path, with and without our ABF
// library, as the samples and the interval that were written.
TEST_F(BinaryExportsTest, FetchexFileLoadsBackWithAndWithoutTheAbfLibrary) {
  SeriesLayout layout = ThreeThousandSamples();
  layout.sample = [](int e, int i) { return e == 1 && i == 40 ? 40000 : (e + 1) * 3000 - 5 * i + (i % 7); };
  const Recording r = MakeSeries(layout);
  FetchexPlan plan;
  std::string refusal;
  ASSERT_TRUE(PlanFetchex(SelectAll(r), 1, plan, refusal));
  ASSERT_EQ(plan.grid.Step(), 2.0) << "a sample of 40000 halves every sample";
  const std::string path = dir.File("fetchex.dat");
  WriteToBytes(path, [&](ExportFile& f) { return WriteFetchex(SelectAll(r), plan, f); });
  const std::vector<std::int32_t> stream = Stream(r);
  for (const int library : {1, 0}) {
    SCOPED_TRACE(library);
    VudSettings settings;
    settings.UseAbfLibrary = library;
    const LoadedFile loaded = LoadThroughDispatch(path, settings);
    ASSERT_TRUE(loaded.result.ok) << DumpRecordingOf(loaded);
    const Recording& back = loaded.recording;
    ASSERT_EQ(back.GetEntryCount(), 5);
    EXPECT_NEAR(back.GetSeries(0).SampleTime, 1e-4, 1e-10);
    for (int e = 0; e < 5; ++e) {
      const Entry& entry = back.GetEntry(e);
      ASSERT_EQ(entry.GetNumPoints(0), 512);
      const double scale = entry.GetScale(0);
      for (int i = 0; i < 512; ++i) {
        const double written = stream[static_cast<std::size_t>(512 * e + i)] * layout.scale;
        ASSERT_NEAR(entry.GetData(0)[i] * scale, written,
                    layout.scale * plan.grid.Step() / 2 + 1e-6 * std::fabs(written))
            << e << " " << i;
      }
    }
    EXPECT_NEAR(back.GetEntry(2).GetData(0)[1040 - 1024] * back.GetEntry(2).GetScale(0), 40000 * layout.scale,
                1e-6 * 40000 * layout.scale);
  }
}

TEST_F(BinaryExportsTest, FetchexRefusesLessThanAnEpisodeAndCutsAt1024) {
  SeriesLayout layout;
  layout.lengths = {300, 200};
  FetchexPlan plan;
  std::string refusal;
  EXPECT_FALSE(PlanFetchex(SelectAll(MakeSeries(layout)), 1, plan, refusal)) << "500 samples are no episode of 512";
  EXPECT_FALSE(refusal.empty());
  layout.lengths = {300000, 300000};
  layout.sample = [](int, int i) { return i % 1000; };
  const Recording big = MakeSeries(layout);
  ASSERT_TRUE(PlanFetchex(SelectAll(big), 1, plan, refusal));
  EXPECT_TRUE(plan.truncated);
  EXPECT_EQ(plan.episodes, 1024);
  ASSERT_TRUE(PlanFetchex(SelectAll(big), 4, plan, refusal));
  EXPECT_FALSE(plan.truncated);
  EXPECT_EQ(plan.episodes, 292);
}

}  // namespace

namespace {

using namespace exports_test;

// --- ABF ---

SeriesLayout WideSamples() {
  SeriesLayout layout;
  layout.lengths = {400, 300, 400};
  layout.sample = [](int e, int i) { return static_cast<std::int32_t>(std::lround(100000.0 * std::sin(0.05 * i + e))); };
  layout.leaky = {1};
  layout.scale = 1e-13;
  layout.sampleTime = 5e-5;
  StimSegment a, b;
  a.V = -0.08;
  a.T = 0.005;
  a.DV = 0.01;
  b.V = 0.0;
  b.T = 0.01;
  layout.segments = {a, b};
  return layout;
}

double Exported(const Recording& r, int e, int i) {
  const Entry& entry = r.GetEntry(e);
  if (i >= entry.GetNumPoints(0)) return 0.0;
  return (entry.GetData(0)[i] + (entry.HasLeak(0) ? entry.GetLeak(0)[i] : 0)) * r.GetSeriesScale(0, 0);
}

// The wide samples in `unit`, with their leak, exported as ABF into `path`.
struct WideExport {
  Recording recording;
  AbfExportPlan plan;
};

WideExport ExportWideSamples(const char* unit, const std::string& path) {
  WideExport exported{MakeSeries(WideSamples()), {}};
  exported.recording.header.SetUnitText(unit);
  const TraceSelection selection = SelectAll(exported.recording, true);
  std::string refusal;
  EXPECT_TRUE(PlanAbfExport(selection, exported.plan, refusal)) << refusal;
  StopPoll never;
  WriteToBytes(path, [&](ExportFile& f) { return WriteAbfTraces(selection, exported.plan, f, never); });
  return exported;
}

// A current comes back in amperes and a voltage in volts, through both ABF readers.
TEST_F(BinaryExportsTest, AbfExportOfWideSamplesReadsBackWithinHalfAStep) {
  for (const char* unit : {"A", "V"}) {
    const std::string path = dir.File("wide.abf");
    const WideExport exported = ExportWideSamples(unit, path);
    const Recording& r = exported.recording;
    const AbfExportPlan& plan = exported.plan;
    EXPECT_EQ(plan.grid.Step(), 4.0);
    EXPECT_EQ(plan.episodeLength, 400);
    const double step = r.GetSeriesScale(0, 0) * plan.grid.Step();
    for (const int library : {1, 0}) {
      SCOPED_TRACE(std::string(unit) + (library ? " with" : " without") + " the ABF library");
      VudSettings settings;
      settings.UseAbfLibrary = library;
      const LoadedFile loaded = LoadThroughDispatch(path, settings);
      ASSERT_TRUE(loaded.result.ok) << DumpRecordingOf(loaded);
      EXPECT_EQ(loaded.recording.header.GetUnitText(), unit);
      ASSERT_EQ(loaded.recording.GetEntryCount(), 3);
      EXPECT_NEAR(loaded.recording.GetSeries(0).SampleTime, 5e-5, 5e-11);
      for (int e = 0; e < 3; ++e) {
        const Entry& entry = loaded.recording.GetEntry(e);
        ASSERT_EQ(entry.GetNumPoints(0), 400);
        for (int i = 0; i < 400; ++i)
          // Half a step, and the single precision of the header's scale factor.
          ASSERT_NEAR(entry.GetData(0)[i] * entry.GetScale(0), Exported(r, e, i),
                      step / 2 + 1.2e-7 * std::fabs(Exported(r, e, i)))
              << e << " " << i;
      }
    }
  }
}

TEST_F(BinaryExportsTest, NeoReadsTheAbfExport) {
  VUD_REQUIRE_PYTHON("neo");
  for (const char* unit : {"A", "V"}) {
    SCOPED_TRACE(unit);
    const std::string path = dir.File("neo.abf");
    const WideExport exported = ExportWideSamples(unit, path);
    const Recording& r = exported.recording;
    const AbfExportPlan& plan = exported.plan;
    const std::string out =
        RunPython(dir,
                  "import sys, neo\n"
                  "r = neo.rawio.AxonRawIO(filename=sys.argv[1])\n"
                  "r.parse_header()\n"
                  "unit = str(r.header['signal_channels']['units'][0])\n"
                  "f = {'pA': 1e-12, 'mV': 1e-3}[unit]\n"
                  "print(unit[-1] == 'V', r.segment_count(0), repr(r.get_signal_sampling_rate(0)))\n"
                  "for s in range(r.segment_count(0)):\n"
                  "    raw = r.get_analogsignal_chunk(0, s, None, None, 0)\n"
                  "    v = r.rescale_signal_raw_to_float(raw, dtype='float64', stream_index=0)\n"
                  "    print(' '.join(repr(float(x) * f) for x in v[:, 0]))\n",
                  path);
    ASSERT_EQ(out.substr(0, 5), std::string(unit) == "V" ? "True " : "False") << out.substr(0, 300);
    const std::vector<double> read = Numbers(out.substr(5));
    ASSERT_EQ(read.size(), 2u + 3 * 400) << out.substr(0, 300);
    EXPECT_EQ(read[0], 3);
    EXPECT_NEAR(read[1], 20000.0, 1e-3);
    const double step = r.GetSeriesScale(0, 0) * plan.grid.Step();
    for (int e = 0; e < 3; ++e)
      for (int i = 0; i < 400; ++i)
        ASSERT_NEAR(read[2 + 400 * static_cast<std::size_t>(e) + static_cast<std::size_t>(i)], Exported(r, e, i),
                    step / 2 + 1.2e-7 * std::fabs(Exported(r, e, i)))
            << e << " " << i;
  }
}

TEST_F(BinaryExportsTest, AbfExportRefusesAnEmptyWindow) {
  const Recording r = MakeSeries(WideSamples());
  TraceSelection reversed = SelectAll(r);
  reversed.green = IndexRange{10, 5};
  AbfExportPlan plan;
  std::string refusal;
  EXPECT_FALSE(PlanAbfExport(reversed, plan, refusal));
  EXPECT_FALSE(refusal.empty());
}

}  // namespace

// --- ABF export: the stimulus read back ---

namespace {

StimSegment Seg(double v, double t, double dt = 0.0, double dv = 0.0) {
  StimSegment s;
  s.V = v;
  s.T = t;
  s.DT = dt;
  s.DV = dv;
  return s;
}

}  // namespace

// Written as ABF 1.8 and read back by either reader, which start the first
// epoch after the holding period (2000 / 64 = 31 samples) and return to the
// holding level after the last: every sample from the end of that period
// on has the stimulus it had, each step at its sample, also where segments
// end between samples and where the export keeps to the green cursors.
TEST_F(BinaryExportsTest, AbfExportKeepsEveryStepAtItsSample) {
  struct Case {
    const char* what;
    std::vector<StimSegment> segments;
    double sampleTime;
    std::optional<IndexRange> green;
    int segmentsBack;  // segment count read back
    int first = 0;     // the first exported entry
  };
  const double hold = -0.07;
  const std::vector<Case> cases = {
      // The holding period, the epochs and the return to holding, as the
      // readers give an ABF protocol: it comes back segment for segment.
      {"ABF-like protocol", {Seg(hold, 31 * 20e-6), Seg(-0.1, 0.01, 0.0004), Seg(-0.04, 0.005), Seg(hold, 0.02)},
       20e-6, std::nullopt, 4},
      // Segments of fractional samples at 15 us (10 ms = 666.7 samples),
      // starting at another level than holding: that level holds from the
      // holding period on. Entries 1 and 2 only: the first episode has the
      // levels and lengths of entry 1.
      {"fractional segments",
       {Seg(-0.08, 0.0033333), Seg(-0.12, 0.01, 0.0003, 0.005), Seg(-0.08, 0.01), Seg(-0.03, 0.002)}, 15e-6,
       std::nullopt, 5, 1},
      // The episode of 1000 samples begins at sample 500: the steps at 700
      // and 1200 lie at 200 and 700, after a holding period of 15 samples
      // and an epoch at the holding level.
      {"green cursors", {Seg(hold, 0.014), Seg(-0.1, 0.01), Seg(hold, 0.03)}, 20e-6, IndexRange{500, 1499}, 4},
  };
  for (const Case& c : cases) {
    SeriesLayout layout;
    layout.lengths = {2000, 2000, 2000};
    layout.sampleTime = c.sampleTime;
    layout.holding = hold;
    layout.segments = c.segments;
    const Recording r = MakeSeries(layout);
    TraceSelection selection = SelectAll(r);
    selection.first = c.first;
    selection.green = c.green;
    AbfExportPlan plan;
    std::string refusal;
    ASSERT_TRUE(PlanAbfExport(selection, plan, refusal)) << refusal;
    const std::string path = dir.File("steps.abf");
    WriteToBytes(path, [&](ExportFile& f) { return WriteAbfTraces(selection, plan, f, never); });
    const int offset = c.green ? c.green->first : 0;
    const int length = plan.episodeLength;
    for (const int library : {1, 0}) {
      SCOPED_TRACE(std::string(c.what) + (library ? " with" : " without") + " the ABF library");
      VudSettings settings;
      settings.UseAbfLibrary = library;
      const LoadedFile loaded = LoadThroughDispatch(path, settings);
      ASSERT_TRUE(loaded.result.ok) << DumpRecordingOf(loaded);
      const Recording& back = loaded.recording;
      EXPECT_EQ(back.GetSeries(0).GetSegmentCount(), c.segmentsBack);
      ASSERT_EQ(back.GetEntryCount(), 3 - c.first);
      for (int e = 0; e < back.GetEntryCount(); ++e) {
        std::vector<double> before, after;
        ASSERT_TRUE(r.GetStimulusTrace(e + c.first, 0, before));
        ASSERT_TRUE(back.GetStimulusTrace(e, 0, after));
        ASSERT_EQ(static_cast<int>(after.size()), length);
        for (int i = 0; i < length; ++i) {
          const double expected = i < length / 64 ? hold : before[static_cast<std::size_t>(i + offset)];
          ASSERT_NEAR(after[static_cast<std::size_t>(i)], expected, 1e-6) << "entry " << e << " sample " << i;
        }
      }
    }
  }
}
