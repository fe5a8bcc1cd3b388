// The fields an ABF 1 channel's scale is made of, read alike by both ABF
// readers: the range and the resolution must be positive numbers, the
// factors of the gain finite; the gain is their product, taken as 1 when it
// is 0, a telegraphed gain of 0 left out.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "AbfTestFile.h"
#include "AbfTestSupport.h"
#include "formats/abf/AbfLibrary.h"
#include "support/ReadFailure.h"
#include "support/TempDir.h"

namespace abf1_scale {

// A channel in mV, two episodes of 10 samples, sample i holding 100 - 7i.
// Version 1.83 with the extended header telegraphs per channel; version 1.5
// with its 2048-byte header has the one autosample telegraph.
AbfTestFile ScaleFile(bool extended) {
  AbfTestFile f(1, extended ? 1.83f : 1.5f, extended ? 6144 : 2048);
  f.SamplesPerEpisode(10);
  for (int i = 0; i < 20; ++i) f.samples.push_back(static_cast<std::int16_t>(100 - 7 * i));
  return f;
}

double ValueOf(const Recording& r, int entry, int i) {
  const Entry& e = r.GetEntry(entry);
  return e.ChannelSamples(0)[static_cast<std::size_t>(i)] * e.GetChannelScale(0);
}

}  // namespace abf1_scale

using namespace abf1_scale;

// Before: lADCResolution 0 or -1 loaded 32768 times the control's values
// through both readers, fADCRange 0 or -1 loaded zeros or negated values
// through the built-in reader, and a NaN scale factor loaded 1/1000 of the
// control's values through our library.
TEST(Abf1ScaleFields, FieldsThatGiveNoScaleAreRefusedByBothReadersNamingThem) {
  const std::string kRange = "its header field fADCRange is not a positive number";
  const std::string kResolution = "its header field lADCResolution is not a positive number";
  auto unusable = [](const std::string& field) { return "its ABF header field " + field + " holds no usable number"; };
  const float nan = std::nanf("");
  const float inf = INFINITY;
  const struct {
    const char* what;
    bool extended;
    std::function<void(AbfTestFile&)> change;
    std::string reason;
  } cases[] = {
      {"lADCResolution 0", true, [](AbfTestFile& f) { f.Set(abf::kADCResolution, std::int32_t{0}); }, kResolution},
      {"lADCResolution -1", true, [](AbfTestFile& f) { f.Set(abf::kADCResolution, std::int32_t{-1}); }, kResolution},
      {"fADCRange 0", true, [](AbfTestFile& f) { f.Set(abf::kADCRange, 0.0f); }, kRange},
      {"fADCRange -10", true, [](AbfTestFile& f) { f.Set(abf::kADCRange, -10.0f); }, kRange},
      {"fADCRange NaN", true, [=](AbfTestFile& f) { f.Set(abf::kADCRange, nan); }, kRange},
      {"fADCRange inf", true, [=](AbfTestFile& f) { f.Set(abf::kADCRange, inf); }, kRange},
      {"fInstrumentScaleFactor NaN", true, [=](AbfTestFile& f) { f.SetAt(abf::kInstrumentScaleFactor, 0, nan); },
       unusable("fInstrumentScaleFactor[0]")},
      {"fADCProgrammableGain inf", true, [=](AbfTestFile& f) { f.SetAt(abf::kADCProgrammableGain, 0, inf); },
       unusable("fADCProgrammableGain[0]")},
      {"fSignalGain -inf with a signal conditioner", true,
       [=](AbfTestFile& f) { f.Set(abf::kSignalType, std::int16_t{1}).SetAt(abf::kSignalGain, 0, -inf); },
       unusable("fSignalGain[0]")},
      {"fTelegraphAdditGain NaN, telegraphed", true,
       [=](AbfTestFile& f) {
         f.SetAt(abf::kTelegraphEnable, 0, std::int16_t{1}).SetAt(abf::kTelegraphAdditGain, 0, nan);
       },
       unusable("fTelegraphAdditGain[0]")},
      {"fAutosampleAdditGain inf, autosampled", false,
       [=](AbfTestFile& f) { f.Set(abf::kAutosampleEnable, std::int16_t{1}).Set(abf::kAutosampleAdditGain, inf); },
       unusable("fAutosampleAdditGain")},
      {"fInstrumentOffset NaN", true, [=](AbfTestFile& f) { f.SetAt(abf::kInstrumentOffset, 0, nan); },
       unusable("fInstrumentOffset[0]")},
  };
  TempDir dir;
  for (const auto& c : cases) {
    AbfTestFile f = ScaleFile(c.extended);
    c.change(f);
    const std::string path = dir.Write("s.abf", f.Bytes());
    for (const AbfReader& reader : kAbfReaders) {
      SCOPED_TRACE(std::string(c.what) + ", " + reader.what);
      const LoadedFile loaded = LoadAs(path, reader.fileType);
      EXPECT_FALSE(loaded.result.ok);
      ASSERT_EQ(loaded.messages.size(), 1u);
      EXPECT_EQ(loaded.messages[0].text, ReadFailure(reader.failure, "s.abf", c.reason));
      EXPECT_EQ(loaded.recording.GetEntryCount(), 0);
    }
  }
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}

// Before: with fInstrumentScaleFactor 0 and an autosampled gain of 0.5 the
// built-in reader took the whole gain as 1 and our library took the factor
// as 1 and halved it, giving twice the built-in reader's scale; with an
// autosampled gain of 0 beside a factor of 2 the built-in reader took the
// gain as 1, our library as 2. A factor of 0 took the gain as 1 in silence;
// both now say which field states no gain.
TEST(Abf1ScaleFields, BothReadersFormTheGainByOneRule) {
  constexpr float kNone = -1.0f;
  const struct {
    const char* what;
    bool extended;  // the telegraph per channel; else the autosample telegraph
    float factor, programmable, telegraph, signal;  // telegraph kNone: not sent; signal 0: no conditioner
    double gain;
    const char* zeroField = nullptr;  // the factor the load says is 0; null: it says nothing
  } cases[] = {
      {"factor 0, autosampled 0.5: the product 0 taken as 1", false, 0.0f, 1.0f, 0.5f, 0.0f, 1.0,
       "fInstrumentScaleFactor[0]"},
      {"factor 2, autosampled 0: no telegraph", false, 2.0f, 1.0f, 0.0f, 0.0f, 2.0},
      {"factor 2, autosampled 0.5", false, 2.0f, 1.0f, 0.5f, 0.0f, 1.0},
      {"programmable gain 0, telegraphed 4: the product 0 taken as 1", true, 1.0f, 0.0f, 4.0f, 0.0f, 1.0,
       "fADCProgrammableGain[0]"},
      {"factor 0.5, programmable gain 2, telegraphed 4", true, 0.5f, 2.0f, 4.0f, 0.0f, 4.0},
      {"factor 0.25, telegraphed 0: no telegraph", true, 0.25f, 1.0f, 0.0f, 0.0f, 0.25},
      {"signal gain 5 with a signal conditioner", true, 1.0f, 1.0f, kNone, 5.0f, 5.0},
  };
  TempDir dir;
  for (const auto& c : cases) {
    AbfTestFile f = ScaleFile(c.extended);
    f.SetAt(abf::kInstrumentScaleFactor, 0, c.factor).SetAt(abf::kADCProgrammableGain, 0, c.programmable);
    if (c.telegraph != kNone && c.extended)
      f.SetAt(abf::kTelegraphEnable, 0, std::int16_t{1}).SetAt(abf::kTelegraphAdditGain, 0, c.telegraph);
    if (c.telegraph != kNone && !c.extended)
      f.Set(abf::kAutosampleEnable, std::int16_t{1}).Set(abf::kAutosampleAdditGain, c.telegraph);
    if (c.signal != 0.0f) f.Set(abf::kSignalType, std::int16_t{1}).SetAt(abf::kSignalGain, 0, c.signal);
    const std::string path = dir.Write("g.abf", f.Bytes());
    // V per count: a 10 V range over 32768 counts, the gain, the mV of the channel.
    const double unit = 10.0 / (c.gain * 32768) * 1e-3;
    for (const AbfReader& reader : kAbfReaders) {
      SCOPED_TRACE(std::string(c.what) + ", " + reader.what);
      const LoadedFile loaded = LoadAs(path, reader.fileType);
      ASSERT_TRUE(loaded.result.ok);
      std::vector<std::string> said;
      for (const auto& m : loaded.messages) said.push_back(m.text);
      // Both readers name the field that states no gain alike.
      EXPECT_EQ(said, c.zeroField ? std::vector<std::string>{"\"g.abf\": ADC 0 states no gain (its " +
                                                             std::string(c.zeroField) +
                                                             " is 0); its values were taken with a gain of 1."}
                                  : std::vector<std::string>{});
      for (int i : {0, 9, 19})
        EXPECT_NEAR(ValueOf(loaded.recording, i / 10, i % 10), (100 - 7 * i) * unit, 1e-6 * 100 * unit) << i;
    }
  }
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}
