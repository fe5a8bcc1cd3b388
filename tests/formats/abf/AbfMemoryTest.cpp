// ABF files cost no more memory than they can justify: episodes are paid
// for before the recording is sized, and a strings section of NUL bytes
// is many empty strings that cost nothing each.
#include <gtest/gtest.h>

#include "Abf2Fixture.h"
#include "AbfTestSupport.h"
#include "support/AllocationMeter.h"
#include "support/ReadFailure.h"
#include "support/TempDir.h"

namespace {

std::uint64_t Bound(std::uint64_t fileBytes) { return 4 * fileBytes + (16u << 20); }

// The fixture's file with its strings section replaced by one at the end
// that holds "Clampex", `unit` and then `nuls` NUL bytes.
std::string WithNulStrings(std::string f, const std::string& unit, std::size_t nuls) {
  f.resize((f.size() + 511) / 512 * 512, '\0');
  const std::size_t start = f.size();
  f += std::string("SSCH") + std::string(40, '\0') + "Clampex" + '\0' + unit + '\0' + std::string(nuls, '\0');
  StoreLE(&f[abf2fixture::kStringsSectionBytes - 4], static_cast<std::uint32_t>(start / 512));
  StoreLE(&f[abf2fixture::kStringsSectionBytes], static_cast<std::uint32_t>(f.size() - start));
  return f;
}

LoadedFile LoadWithLibrary(const std::string& path) {
  VudSettings settings;
  settings.UseAbfLibrary = 1;
  return LoadThroughDispatch(path, settings);
}

}  // namespace

TEST(AbfMemory, AMillionOneSampleEpisodesAreRefusedWithinTheBound) {
  Abf2Layout layout;
  layout.channels = 1;
  layout.sweepLengths.assign(1000000, 1);
  layout.synch = false;
  const std::string bytes = MakeAbf2(layout);
  TempDir dir;
  const std::string path = dir.Write("e.abf", bytes);
  LoadedFile f;
  const auto peak = allocation_meter::During([&] { f = LoadWithLibrary(path); }).peak;
  EXPECT_FALSE(f.result.ok);
  EXPECT_EQ(f.recording.GetEntryCount(), 0);
  ASSERT_FALSE(f.messages.empty());
  EXPECT_EQ(f.messages.back().text, ReadFailure("Error reading new Abf file", "e.abf", kTooCostlyReason));
  EXPECT_LE(peak, Bound(bytes.size())) << "file of " << bytes.size() << " bytes";
}

TEST(AbfMemory, AStringsSectionOfNulBytesCostsNothingPerByte) {
  Abf2Layout nA;
  nA.unit = "nA";
  Abf2Layout pA;
  pA.unit = "pA";
  TempDir dir;
  const LoadedFile reference = LoadWithLibrary(dir.Write("nA.abf", MakeAbf2(nA)));
  ASSERT_TRUE(reference.result.ok);
  // 5 MB of empty strings after the unit: the unit is still string 2.
  const std::string bytes = WithNulStrings(MakeAbf2(pA), "nA", 5u << 20);
  const std::string path = dir.Write("nul.abf", bytes);
  LoadedFile f;
  const auto peak = allocation_meter::During([&] { f = LoadWithLibrary(path); }).peak;
  ASSERT_TRUE(f.result.ok);
  EXPECT_EQ(f.recording.GetEntryCount(), 3);
  EXPECT_EQ(f.recording.GetSeries(0).Gain, reference.recording.GetSeries(0).Gain);
  EXPECT_EQ(DumpRecording(f.recording), DumpRecording(reference.recording));
  EXPECT_LE(peak, Bound(bytes.size())) << "file of " << bytes.size() << " bytes";
}
