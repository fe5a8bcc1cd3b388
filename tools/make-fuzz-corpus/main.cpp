// make-fuzz-corpus DIR: writes the starting inputs of every fuzz harness into
// DIR/<harness>/ (the repository keeps them in fuzz/corpus/). The files come
// from the fixture builders of the reader tests and from the program's own
// writers, so that each one is a small valid input of its kind; the fuzzers
// mutate from there. The output is the same on every run.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PulseTriple.h"
#include "core/recording/AnalysisFile.h"
#include "core/settings/GatingCellSettings.h"
#include "models/gating/GatingCell.h"
#include "core/settings/VudSettings.h"
#include "core/util/BinaryFile.h"
#include "formats/abf/AbfTestFile.h"
#include "formats/abf/Abf2Fixture.h"
#include "formats/atari/AtariFixture.h"
#include "formats/axograph/AxographFixture.h"
#include "formats/heka/PatchMasterBundleBuilder.h"
#include "formats/heka/PulseFixture.h"
#include "formats/igor/IgorWaveFixture.h"
#include "formats/igor/IgorBinaryWave.h"
#include "formats/lab/KoFileBuilder.h"
#include "formats/pclamp/PclampFixture.h"
#include "formats/pulsepp/PulsePlusPlusFixture.h"
#include "models/ModelTestSupport.h"
#include "models/model/Model.h"
#include "core/recording/RichRecording.h"

namespace fs = std::filesystem;

namespace {

// Builds small recordings, settings, models and expressions and stores each as a file in the
// folder of the harness it is meant for. main creates the root folder and one Corpus, then hands
// it to the Add functions in turn; these make bytes with a fixture builder, or with the program's
// writers through Written, and pass them to Add or AddLoad. AddLoad puts selector bytes before the
// file's bytes and usually writes a draw input as well. Corpus counts those draw inputs, so the
// order of the AddLoad calls decides which view each one gets.
class Corpus {
 public:
  explicit Corpus(fs::path root) : root_(std::move(root)) {}

  // Writes the bytes unchanged to root/harness/name. The folder is made on demand, and a file of
  // the same name is replaced, so two inputs of one harness need different names.
  void Add(const std::string& harness, const std::string& name, const std::string& bytes) {
    const fs::path dir = root_ / harness;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open stays failed through the write, so this one test covers both
    // cases.
    if (!out) throw std::runtime_error("cannot write " + (dir / name).string());
  }

  // The load harness: the first byte picks the name, the open mode and the
  // reader settings (see fuzz/harnesses/load.cpp). Every file loaded is also
  // a starting input of the draw harness, in one of three views (see
  // fuzz/harnesses/draw.cpp).
  enum Name : int { kAbf = 0, kDat = 1, kPul = 2, kAxgd = 3, kIbw = 4, kNoExtension = 5 };
  // A choice is a sum of parts with different weights: the name (0 to 5), 6 for Clampex 5.5, 12
  // for the built-in reader and 24 times a channel number. Division and remainder take the parts
  // apart again, so a seventh name would collide with kClampex55. The built-in reader with the
  // second channel on an .abf name gives 0 + 12 + 48 = 60.
  static constexpr int kClampex55 = 6;
  static constexpr int kBuiltInAbf = 12;
  static constexpr int kSecondChannel = 24 * 2;
  void AddLoad(const std::string& name, int choice, const std::string& bytes) {
    Add("load", name, std::string(1, static_cast<char>(choice)) + bytes);
    // Inputs with the Clampex 5.5 part get no draw copy, because the draw prefix below has no
    // place for that part. They return before draws_ is advanced, so they do not shift the views
    // of later files.
    if ((choice / kClampex55) % 2) return;
    // Entry, zoom left and right, y offset, gain, flags, channel and cursors.
    static constexpr unsigned char kViews[3][7] = {
        {0, 0, 0, 0, 0, 1 + 4 + 8 + 16, 0x80},
        {1, 50, 70, 16, 16, 1 + 2 + 4 + 16 + 64, 0x90},
        {2, 0, 0, 0, 256 - 16, 4 + 32 + 128, 0x71},
    };
    // The views are dealt out in rotation: the first draw input gets row 0, the fourth row 0
    // again. A file added in the middle therefore changes the view bytes of the draw inputs after
    // it.
    const unsigned char* view = kViews[draws_++ % 3];
    // The draw harness gets a shorter selector: the name plus 6 for the built-in reader. The
    // channel part is dropped here, since the view bytes carry a channel of their own; a load
    // choice of 60 becomes 0 + 6 * (5 % 2) = 6. With the seven view bytes the file starts at byte
    // 8.
    std::string prefix(1, static_cast<char>(choice % 6 + 6 * ((choice / kBuiltInAbf) % 2)));
    prefix.append(reinterpret_cast<const char*>(view), 7);
    Add("draw", name, prefix + bytes);
  }

  const fs::path& Root() const { return root_; }

 private:
  fs::path root_;
  // Draw inputs so far; its remainder by 3 picks the row of kViews.
  int draws_ = 0;
};

// Everything a file written by the program holds, read back as bytes.
template <typename WriteFunction>
std::string Written(const fs::path& scratch, WriteFunction write) {
  {
    // The inner block ends the life of the BinaryFile before the file is opened again for reading,
    // so that the bytes read back are complete.
    BinaryFile file;
    if (!file.Open(scratch.string(), BinaryFile::Mode::Create)) throw std::runtime_error("cannot create " + scratch.string());
    write(file);
    file.Close();
  }
  std::ifstream in(scratch, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Callers put the scratch file in the corpus root and reuse its name, so it is removed here and
  // only the harness folders stay behind.
  fs::remove(scratch);
  return bytes;
}

// Makes n distinct, rising samples without randomness, which keeps the output repeatable. The
// steps are uneven, four of 4 and then one of 19: Ramp(6, 0) is 0, 4, 8, 12, 16, 35. The sum is
// formed as int and then narrowed, so start + 7 * n has to stay within 16 bits for the ramp to
// keep rising.
std::vector<std::int16_t> Ramp(int n, int start) {
  std::vector<std::int16_t> v;
  for (int i = 0; i < n; ++i) v.push_back(static_cast<std::int16_t>(start + 7 * i - 3 * (i % 5)));
  return v;
}

// Writes ABF files through AddLoad. Each ABF 1 variant is stored at least twice with the same
// bytes, once plain and once with kBuiltInAbf, so that both reading paths start from it; the ABF 2
// files are stored only plain.
void AddAbf(Corpus& c) {
  AbfTestFile episodic(2);
  // The episode length counts the samples of both channels together: 80 values are 40 per channel.
  // Three ramps starting at 0, 100 and 200 make the three episodes, 240 samples in all.
  episodic.SamplesPerEpisode(2 * 40);
  for (int e = 0; e < 3; ++e)
    for (std::int16_t v : Ramp(80, 100 * e)) episodic.samples.push_back(v);
  // Only channel 1 gets an offset, a negative scale and its own unit, so mixing up the two
  // channels changes the values read.
  episodic.SetAt(abf::kInstrumentOffset, 1, 0.25f);
  episodic.SetAt(abf::kInstrumentScaleFactor, 1, -0.5f);
  episodic.Units(1, "pA");
  c.AddLoad("abf1-episodic.abf", Corpus::kAbf, episodic.Bytes());
  c.AddLoad("abf1-episodic-built-in.abf", Corpus::kAbf + Corpus::kBuiltInAbf, episodic.Bytes());
  c.AddLoad("abf1-episodic-built-in-channel2.abf", Corpus::kAbf + Corpus::kBuiltInAbf + Corpus::kSecondChannel,
            episodic.Bytes());

  AbfTestFile gapFree(1);
  gapFree.Mode(3);
  gapFree.samples = Ramp(500, -200);
  c.AddLoad("abf1-gapfree.abf", Corpus::kAbf, gapFree.Bytes());
  c.AddLoad("abf1-gapfree-built-in.abf", Corpus::kAbf + Corpus::kBuiltInAbf, gapFree.Bytes());

  // Points the acquisition ignored before the samples.
  AbfTestFile ignored(1);
  ignored.Mode(3).SamplesPerEpisode(100);
  ignored.samples = Ramp(510, -300);
  std::string ignoredBytes = ignored.Bytes();
  // These two header fields are patched in the finished bytes. The numbers have to agree with the
  // data: 510 samples are stored, of which 10 are ignored and 500 count as acquired.
  StoreLE<std::int16_t>(&ignoredBytes[abf::kNumPointsIgnored], 10);
  StoreLE<std::int32_t>(&ignoredBytes[abf::kActualAcqLength], 500);
  c.AddLoad("abf1-gapfree-ignored-points.abf", Corpus::kAbf, ignoredBytes);
  c.AddLoad("abf1-gapfree-ignored-points-built-in.abf", Corpus::kAbf + Corpus::kBuiltInAbf, ignoredBytes);

  // A telegraphed gain per ADC (version 1.65 on), which both readers check.
  AbfTestFile telegraph(1, 1.65f);
  telegraph.SamplesPerEpisode(40);
  // 80 samples at 40 per episode make two episodes.
  telegraph.samples = Ramp(80, -100);
  telegraph.SetAt(abf::kTelegraphEnable, 0, std::int16_t{1}).SetAt(abf::kTelegraphAdditGain, 0, 5.0f);
  c.AddLoad("abf1-telegraph.abf", Corpus::kAbf, telegraph.Bytes());
  c.AddLoad("abf1-telegraph-built-in.abf", Corpus::kAbf + Corpus::kBuiltInAbf, telegraph.Bytes());

  AbfTestFile floats(1, 1.65f);
  floats.SamplesPerEpisode(30);
  // Steps of 1/8 from -2 to 5.375 are exact in a float, so no rounding enters the file. The 60
  // values fill two episodes of 30.
  for (int i = 0; i < 60; ++i) floats.floatSamples.push_back(0.125f * static_cast<float>(i) - 2.0f);
  c.AddLoad("abf1-floats.abf", Corpus::kAbf, floats.Bytes());
  c.AddLoad("abf1-floats-built-in.abf", Corpus::kAbf + Corpus::kBuiltInAbf, floats.Bytes());

  AbfTestFile variable(1);
  variable.Mode(1);
  variable.samples = Ramp(90, 0);
  // Pairs of start and length, one for each sweep: 30, 40 and 20 samples, which together must be
  // the 90 stored above. The starts 0, 100 and 300 leave gaps between the sweeps.
  variable.synch = {0, 30, 100, 40, 300, 20};
  c.AddLoad("abf1-variable-length.abf", Corpus::kAbf, variable.Bytes());
  c.AddLoad("abf1-variable-length-built-in.abf", Corpus::kAbf + Corpus::kBuiltInAbf, variable.Bytes());

  // Mode 5 keeps the layout's default sweeps, mode 3 has one sweep of 120, and mode 1 has three of
  // unequal length.
  for (int mode : {5, 3, 1}) {
    Abf2Layout layout;
    layout.mode = mode;
    if (mode == 3) layout.sweepLengths = {120};
    if (mode == 1) layout.sweepLengths = {20, 35, 10};
    c.AddLoad("abf2-mode" + std::to_string(mode) + ".abf", Corpus::kAbf, MakeAbf2(layout));
  }
  Abf2Layout otherUnit;
  otherUnit.unit = "mmHg";
  c.AddLoad("abf2-unit-mmHg.abf", Corpus::kAbf, MakeAbf2(otherUnit));
  Abf2Layout floatLayout;
  floatLayout.floats = true;
  floatLayout.channels = 1;
  c.AddLoad("abf2-floats.abf", Corpus::kAbf, MakeAbf2(floatLayout));
}

// Writes PatchMaster bundles in both byte orders, then the .dat and the .pul of one Pulse
// recording as separate load inputs.
void AddHeka(Corpus& c) {
  pmtest::Bundle bundle = pmtest::Simple({2, 1}, 12);
  c.AddLoad("patchmaster-bundle.dat", Corpus::kDat, pmtest::Build(bundle));
  pmtest::Bundle mixed = pmtest::Simple({1}, 6);
  // The trees and the data have separate byte order flags; both are set here so that the whole
  // file is big-endian.
  mixed.bigEndianTrees = true;
  mixed.bigEndianData = true;
  // The same six values are appended as a trace in each of the formats 1, 2 and 3, to the sweep
  // that Simple already made. Fractions, a negative and 1000 are among them, so the formats are
  // tried with more than small whole numbers.
  for (int format = 1; format <= 3; ++format) {
    pmtest::Trace t;
    t.format = format;
    t.values = {1.5, -2.25, 3, 1e3, -7, 0.5};
    mixed.groups[0].series[0].sweeps[0].traces.push_back(t);
  }
  c.AddLoad("patchmaster-big-endian-formats.dat", Corpus::kDat, pmtest::Build(mixed));

  // A Pulse .dat through the load path alone: its companions are missing.
  const pulsefix::Bytes lone = pulsefix::Build(pulsefix::Files{});
  c.AddLoad("pulse-dat-without-companions.dat", Corpus::kDat, lone.dat);
  c.AddLoad("pulse-tree.pul", Corpus::kPul, lone.pul);
}

// Covers the remaining recording formats with one or a few files each. Two of them use
// kNoExtension, so that they have to be recognised without help from the name.
void AddOtherLoadFormats(Corpus& c) {
  atarifix::File atari;
  atari.acqs.push_back(atarifix::Acq{});
  atari.acqs.back().samples = {5, -6, 7, -8, 9};
  // The leak trace has as many points as the samples, and leakFlag marks it as present.
  atari.acqs.back().leak = {1, 1, 1, 1, 1};
  atari.acqs.back().leakFlag = 1;
  c.AddLoad("atari.dat", Corpus::kDat, atarifix::Build(atari).data);

  kotest::File ko;
  ko.series[0].sweeps.push_back(kotest::Sweep{});
  ko.series[0].sweeps.back().data = {{4, 5, 6, 7}};
  ko.series[0].sweeps.back().leak = {{1, 0, 1, 0}};
  c.AddLoad("kopulse.dat", Corpus::kDat, kotest::Build(ko));
  kotest::File old;
  old.version = 1;
  c.AddLoad("kopulse-version1.dat", Corpus::kNoExtension, kotest::Build(old));

  using axotest::Column;
  // The first column holds no values but a start, a step and a count: 0.0, 0.1 and 5 give times
  // from 0 to 0.4 ms, and the count matches the five values of the other columns. Every column has
  // a different type number, so one file reaches several column decoders.
  const std::vector<Column> columns = {{9, "Time (ms)", {}, 0.0, 0.1, 5},
                                       {4, "Current (pA)", {1, -2, 3, -4, 5}},
                                       {6, "Voltage (mV)", {0.5, 1.5, -2.5, 3.5, 4.5}},
                                       {7, "Current (pA)", {1e-3, 2, 3, 4, 5}},
                                       {10, "Current (pA)", {1, 2, 3, 4, 5}, 0.25, -1.0}};
  c.AddLoad("axograph-big-endian.axgd", Corpus::kAxgd, axotest::MakeAxgx(columns, true));
  c.AddLoad("axograph-little-endian.axgd", Corpus::kAxgd, axotest::MakeAxgx(columns, false, 6));
  // Units in UTF-8 bytes widened one by one ("Âµ"), and a data title naming none.
  c.AddLoad("axograph-widened-micro.axgd", Corpus::kAxgd,
            axotest::MakeAxgx({{9, "Time (\xC3\x82\xC2\xB5s)", {}, 0.0, 100.0, 3},
                               {7, "I (\xC3\x82\xC2\xB5" "A)", {1.0, -2.0, 3.0}},
                               {7, "Current", {4.0, 5.0, 6.0}}}));
  // Two episodes of three signals, a time column each, the second episode untitled.
  const std::vector<Column> episodes = {{7, "Time (s)", {0.0, 1e-4, 2e-4}}, {7, "V (V)", {-0.07, -0.06, -0.05}},
                                        {6, "I (A)", {1e-11, -2e-11, 3e-11}}, {10, "V (V)", {1, 2, 3}, 1e-3, 0.0},
                                        {7, "Time (s)", {0.0, 1e-4, 2e-4}}, {7, "", {-0.04, -0.03, -0.02}},
                                        {6, "", {4e-11, 5e-11, 6e-11}},       {10, "", {4, 5, 6}, 1e-3, 0.0}};
  // The choice is 3 + 48 = 51, which asks the load harness for the second signal. The draw copy
  // keeps only the 3.
  c.AddLoad("axograph-episodes-second-signal.axgd", Corpus::kAxgd + Corpus::kSecondChannel,
            axotest::MakeAxgx(episodes));

  // The choice 1 + 6 = 7 sets the Clampex 5.5 part, so this file gets no draw input; the next one,
  // opened plainly, does.
  c.AddLoad("pclamp55-opened-as-clampex.dat", Corpus::kDat + Corpus::kClampex55,
            pclamptest::Pclamp55(-1.5f).Bytes(3 * 512));
  c.AddLoad("pclamp55.dat", Corpus::kDat, pclamptest::Pclamp55(2.0f).Bytes(3 * 512));
  c.AddLoad("clampan.dat", Corpus::kDat, pclamptest::Clampan(4).Bytes(4 * 512));
  c.AddLoad("dtr-little-endian.dat", Corpus::kDat, pclamptest::DtrFile(4, 50, false, 200));
  c.AddLoad("dtr-big-endian", Corpus::kNoExtension, pclamptest::DtrFile(2, 64, true, 128));
  c.AddLoad("pulseplusplus.dat", Corpus::kDat, pulspptest::PulseFile{}.Bytes());

  c.AddLoad("igor-wave.ibw", Corpus::kIbw,
            igortest::MakeWave(5, kIgorFloat32, 3, igortest::Data<float>({1, 2, 3}), false));
}

// Saves one recording in a range of file versions, so that the branches for older layouts have
// valid inputs to start from.
void AddAnalysisFiles(Corpus& c) {
  const Recording rich = rich::Make();
  for (int version : {1, 2, 3, 5, 8, 9, 12, 14, 16, 17, 18}) {
    // Each version is written from a fresh copy, so nothing that a write might change in the
    // recording reaches the next version.
    Recording copy = rich;
    const std::string bytes =
        Written(c.Root() / "scratch.dat", [&](BinaryFile& f) { copy.WriteToFileAsVersion(f, version); });
    c.Add("analysis", "rich-version" + std::to_string(version) + ".dat", bytes);
    // One version is enough for the load and draw harnesses, where the point is that an analysis
    // file is recognised under a .dat name.
    if (version == 18) c.AddLoad("analysis-version18.dat", Corpus::kDat, bytes);
  }
}

// Writes a .dat, .pul and .pgf that belong together as one input for each kind of Pulse file,
// since a fuzzer mutates a single file.
void AddPulseTriples(Corpus& c) {
  using pulsefix::Flavor;
  // Flavor, version text and byte order are set separately because they do not go together one to
  // one: k865 serves v8.65, v8.74 and v8.80, the second of them in big-endian.
  struct Kind {
    const char* name;
    Flavor flavor;
    const char* version;
    bool bigEndian;
    std::int16_t pgfVersion;
  };
  const std::vector<Kind> kinds = {
      {"pulse86", Flavor::k86, "v8.61", false, 8},       {"pulse865", Flavor::k865, "v8.65", false, 8},
      {"pulse874-big-endian", Flavor::k865, "v8.74", true, 8},
      {"pulse880", Flavor::k865, "v8.80", false, 8},     {"pulse-v807", Flavor::kV807, "v8.07", false, 8},
      {"mac", Flavor::kMac, "v7.2", true, 7},            {"pulsed", Flavor::kPulsed, "v8.30", false, 8},
      {"pulsed841", Flavor::kPulsed841, "v8.41", false, 8}, {"pulsed853-big-endian", Flavor::kPulsed853, "v8.53", true, 8},
  };
  for (const Kind& k : kinds) {
    pulsefix::Files f;
    f.flavor = k.flavor;
    f.version = k.version;
    f.bigEndian = k.bigEndian;
    f.pgfVersion = k.pgfVersion;
    f.stims[0].leakCount = 1;
    f.stims[0].segments.push_back(pulsefix::Segment{1, 0, -0.02, 0.005, 1.0, 0.01, 1.0, 0.001});
    // A reference into f, so the sweeps set below are part of what Build writes.
    pulsefix::PulSeries& s = f.groups[0].series[0];
    s.sweeps.assign(2, pulsefix::Sweep{});
    for (std::size_t i = 0; i < 2; ++i) {
      s.sweeps[i].first = Ramp(6, 10 * static_cast<int>(i));
      s.sweeps[i].leak = Ramp(6, -5);
      // Only the second sweep has a second trace, so a reader meets both cases within one series
      // and cannot take the layout of the first sweep for all.
      s.sweeps[i].secondTrace = i == 1;
      if (i == 1) s.sweeps[i].second = Ramp(6, 50);
    }
    const pulsefix::Bytes b = pulsefix::Build(f);
    c.Add("pulse", std::string(k.name) + ".triple", fuzz::JoinPulseTriple(b.dat, b.pul, b.pgf));
  }
}

// Writes a file of default settings, one with user expressions and a changed gating cell value,
// and a shortened one.
void AddSettingsFiles(Corpus& c) {
  const VudSettings defaults;
  const GatingCellSettings cell;
  const std::string plain = Written(c.Root() / "scratch.set", [&](BinaryFile& f) { defaults.WriteToFile(f, cell); });
  c.Add("settings", "defaults.set", plain);
  VudSettings user;
  // The function reads w[2], and two of the three variables read w[0] and w[1], so the file holds
  // expressions that depend on each other.
  user.UserFunction = "a[0]*exp(-x/a[1])+w[2]";
  user.Variables.Add("a[2]*x");
  user.Variables.Add("w[0]+1");
  user.Variables.Add("sin(w[1])");
  GatingCellSettings changed;
  changed.qMax = 2e-12;
  const std::string full = Written(c.Root() / "scratch.set", [&](BinaryFile& f) { user.WriteToFile(f, changed); });
  c.Add("settings", "user-function-and-variables.set", full);
  // Older program versions wrote files that stop early.
  c.Add("settings", "older-short.set", plain.substr(0, 2000));
}

// Writes gating cell files: the defaults, one with a filled IV family, and that one with its end
// cut off.
void AddGatingCellFiles(Corpus& c) {
  const GatingCell defaults;
  const std::string plain = Written(c.Root() / "scratch.gat", [&](BinaryFile& f) { defaults.SaveToFile(f); });
  c.Add("gat", "defaults.gat", plain);
  GatingCell families;
  families.ivSet.traceCount = 2;
  families.ivSet.pointCount = 5;
  // The counts are set before the arrays are allocated, and the loop fills them only afterwards.
  // It runs over data but writes fit at the same index, so both need the same length.
  families.ivSet.AllocArrays();
  for (std::size_t i = 0; i < families.ivSet.data.size(); ++i) {
    // Data and fit get opposite signs and different sizes, 3e-12 against -6e-12 at index 3, so the
    // two arrays can be told apart in the file.
    families.ivSet.data[i] = 1e-12 * static_cast<double>(i);
    families.ivSet.fit[i] = -2e-12 * static_cast<double>(i);
  }
  families.variant = 2;
  const std::string full = Written(c.Root() / "scratch.gat", [&](BinaryFile& f) { families.SaveToFile(f); });
  c.Add("gat", "iv-family.gat", full);
  // Files of older versions end before the pre-equilibrium values.
  c.Add("gat", "without-k-values.gat", full.substr(0, full.size() - 40));
}

// Stores expressions as bare text without selector bytes. They range from single formulas to texts
// of several lines with assignments, functions that use others, a comment and deep nesting.
void AddExpressions(Corpus& c) {
  const std::vector<std::pair<const char*, const char*>> texts = {
      {"exponential.txt", "A[0]*EXP(-X/A[1]) + A[2]"},
      {"filtered-fit.txt",
       " (  a[4] - a[5] + a[2]/a[0]*(a[4]-a[3])*exp(-t*(1e6/a[0]+1e6/a[2])/a[1] )  )  *1e-9/ (a[0]+a[2])"},
      {"functions.txt", "SIN(X)+COS(X)*SQRT(ABS(X))-LN(2.5)^2/LOG(10) ' a comment"},
      {"variables.txt", "w[2]+a[4]*STEP(x-a[5])\nw[0]=exp(-x/a[1])\nw[1]=exp(-x/a[3])\nw[2]=a[0]*w[0]+a[2]*w[1]"},
      {"func-table.txt", "FUNC[2](x)+P[1]*R[1][2]\nx^2+1\nFUNC[0](x)*SIN(x)\nFUNC[1](x)+FUNC[0](x/2)"},
      {"func-used-twice.txt", "FUNC[0](X)+FUNC[0](X)\nX*2"},
      {"nested.txt", "-(-(-((((1+2)*3)-4)/5)))+1.5e-3*-X"},
  };
  for (const auto& [name, text] : texts) c.Add("expression", name, text);
}

// Writes an empty model and a filled one. Both go through the same scratch path, which works
// because Written deletes the file before it returns.
void AddModelFiles(Corpus& c) {
  const fs::path scratch = c.Root() / "scratch.mod";
  const Model empty;
  c.Add("model", "empty.mod", Written(scratch, [&](BinaryFile& f) { empty.WriteToFile(f); }));
  Model rich;
  BuildRichModel(rich);
  // Set after BuildRichModel so that the builder cannot overwrite it.
  rich.A[3] = 1.5e-3;
  c.Add("model", "three-states.mod", Written(scratch, [&](BinaryFile& f) { rich.WriteToFile(f); }));
}

// Varies wave version, number type and byte order. The flag given to Data orders the values and
// the one given to MakeWave the rest, so for numbers wider than a byte the two must agree.
void AddIgorWaves(Corpus& c) {
  using namespace igortest;
  c.Add("igor", "v5-float32.ibw", MakeWave(5, kIgorFloat32, 4, Data<float>({1.5f, -2, 3, 4e-3f}), false));
  c.Add("igor", "v5-float64-big-endian.ibw", MakeWave(5, kIgorFloat64, 3, Data<double>({1e-9, -2e-9, 3e-10}, true), true));
  c.Add("igor", "v5-int16.ibw", MakeWave(5, kIgorInt16, 3, Data<std::int16_t>({-300, 7, 1000}), false));
  // A complex point takes two numbers, so two points need four floats.
  c.Add("igor", "v5-complex-float32.ibw", MakeWave(5, kIgorFloat32 | kIgorComplex, 2, Data<float>({1, -2, 3, 4}), false));
  c.Add("igor", "v2-int32.ibw", MakeWave(2, kIgorInt32, 3, Data<std::int32_t>({100000, -5, 7}), false));
  // Single bytes have no byte order, so Data needs no flag here although the wave is big-endian.
  c.Add("igor", "v2-int8-big-endian.ibw", MakeWave(2, kIgorInt8, 4, Data<std::int8_t>({-5, 100, 0, 1}), true));
  c.Add("igor", "v1-float32.ibw", MakeWave(1, kIgorFloat32, 2, Data<float>({0.25f, -0.5f}), false));
  // 65000 is above the signed 16-bit limit of 32767; read without the unsigned flag it would come
  // out as -536.
  c.Add("igor", "v3-unsigned-int16.ibw", MakeWave(3, kIgorInt16 | kIgorUnsigned, 2, Data<std::uint16_t>({65000, 3}), false));
  // A text wave with no points and no data, the empty case.
  c.Add("igor", "v5-text.ibw", MakeWave(5, kIgorText, 0, "", false));
}

}  // namespace

// Returns 2 for a wrong number of arguments, 1 when a file cannot be made and 0 on success. A
// failure stops the run at once and leaves the files already written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-fuzz-corpus DIR\n");
    return 2;
  }
  try {
    Corpus corpus{fs::path(argv[1])};
    // The root has to exist before the Add functions run: Add makes its own folders, but Written
    // creates its scratch file directly in the root.
    fs::create_directories(corpus.Root());
    AddAbf(corpus);
    AddHeka(corpus);
    AddOtherLoadFormats(corpus);
    AddAnalysisFiles(corpus);
    AddPulseTriples(corpus);
    AddSettingsFiles(corpus);
    AddGatingCellFiles(corpus);
    AddExpressions(corpus);
    AddIgorWaves(corpus);
    AddModelFiles(corpus);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-fuzz-corpus: %s\n", e.what());
    return 1;
  }
  return 0;
}
