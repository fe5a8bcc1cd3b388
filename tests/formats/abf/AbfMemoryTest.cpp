// ABF files cost no more memory than they can justify: episodes are paid
// for before the recording is sized, a whole file of many short episodes
// is not refused for what its entries cost, and a strings section of NUL
// bytes is many empty strings that cost nothing each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Abf2Fixture.h"
#include "AbfTestFile.h"
#include "AbfTestSupport.h"
#include "support/AllocationMeter.h"
#include "support/ReadFailure.h"
#include "support/TempDir.h"

namespace {

// Four bytes for each byte of the file and 16 MB, and 112 MB more for the
// entries alone (ReadBudget).
std::uint64_t Bound(std::uint64_t fileBytes) { return 4 * fileBytes + (16u << 20); }
std::uint64_t BoundWithEntries(std::uint64_t fileBytes) { return Bound(fileBytes) + (112u << 20); }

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

// 20000 episodes of 4 samples: a file of 0.3 MB whose entries hold 28 MB.
// Before, both readers refused it: "it states more entries, stimulus
// segments or samples than its size can hold".
TEST(AbfMemory, AWholeFileOfManyShortEpisodesLoadsWholeThroughEitherReader) {
  constexpr int kEpisodes = 20000;
  constexpr int kLength = 4;
  // Sample i of episode e holds e + i, wrapped into 16 bits.
  auto value = [](int e, int i) { return (e + i) % 30000; };
  AbfTestFile abf1(1);
  abf1.SamplesPerEpisode(kLength);
  for (int e = 0; e < kEpisodes; ++e) {
    for (int i = 0; i < kLength; ++i) abf1.samples.push_back(static_cast<std::int16_t>(value(e, i)));
    abf1.synch.insert(abf1.synch.end(), {100 * e, kLength});
  }
  const std::string bytes = abf1.Bytes();
  TempDir dir;
  const std::string path = dir.Write("many.abf", bytes);
  for (const int library : {1, 0}) {
    SCOPED_TRACE(library ? "our ABF library" : "the built-in reader");
    VudSettings settings;
    settings.UseAbfLibrary = library;
    LoadedFile f;
    const auto peak = allocation_meter::During([&] { f = LoadThroughDispatch(path, settings); }).peak;
    ASSERT_TRUE(f.result.ok) << (f.messages.empty() ? "" : f.messages.back().text);
    EXPECT_TRUE(f.messages.empty());
    ASSERT_EQ(f.recording.GetEntryCount(), kEpisodes);
    for (int e : {0, kEpisodes / 2, kEpisodes - 1}) {
      const Entry& entry = f.recording.GetEntry(e);
      ASSERT_EQ(entry.GetChannelNumPoints(0), kLength);
      // "mV" at gain 1: 10 V over 32768 counts, in V.
      const double expected = value(e, kLength - 1) * 10.0 / 32768 * 1e-3;
      EXPECT_NEAR(entry.ChannelSamples(0)[kLength - 1] * entry.GetChannelScale(0), expected,
                  std::max(1e-6 * std::fabs(expected), entry.GetChannelScale(0)))
          << "episode " << e;
    }
    EXPECT_LE(peak, BoundWithEntries(bytes.size())) << "file of " << bytes.size() << " bytes";
  }
}

// A million one-sample episodes are 2 MB of a file but 1.4 GB as entries:
// our library reads as many as the bound pays for and says how many of how
// many. Before, the file was refused as if it held less than it states.
TEST(AbfMemory, AMillionOneSampleEpisodesAreReadAsFarAsTheBoundGoes) {
  constexpr int kEpisodes = 1000000;
  Abf2Layout layout;
  layout.channels = 1;
  layout.sweepLengths.assign(kEpisodes, 1);
  layout.synch = false;
  const std::string bytes = MakeAbf2(layout);
  TempDir dir;
  const std::string path = dir.Write("e.abf", bytes);
  LoadedFile f;
  const auto peak = allocation_meter::During([&] { f = LoadWithLibrary(path); }).peak;
  ASSERT_TRUE(f.result.ok) << (f.messages.empty() ? "" : f.messages.back().text);
  const int read = f.recording.GetEntryCount();
  // The entries' own 112 MB and 16 MB pay for some 90000 entries of about 1.4 KB.
  EXPECT_GT(read, 80000);
  EXPECT_LT(read, 100000);
  ASSERT_EQ(f.messages.size(), 1u);
  EXPECT_EQ(f.messages[0].text, "\"e.abf\" holds 1000000 episodes; the first " + std::to_string(read) +
                                    " were read, as many as fit in the memory a file of its size may take.");
  const Entry& last = f.recording.GetEntry(read - 1);
  ASSERT_EQ(last.GetChannelNumPoints(0), 1);
  EXPECT_NEAR(last.ChannelSamples(0)[0] * last.GetChannelScale(0), Abf2Sample(0, read - 1, 0) * kGain * 1e-12,
              last.GetChannelScale(0));
  EXPECT_LE(peak, BoundWithEntries(bytes.size())) << "file of " << bytes.size() << " bytes";
}

// A million episodes of one sample and one of two: the synch array's
// episodes are not of one length, so our library lists them, and the list
// is paid for before it is made. Before, the list (16 bytes an episode)
// and the array read whole and held twice (8 bytes an entry each) came on
// top of the entries the bound pays for.
TEST(AbfMemory, TheListOfEpisodesOfManyLengthsIsPaidForOutOfTheBound) {
  constexpr int kEpisodes = 1000000;
  Abf2Layout layout;
  layout.channels = 1;
  layout.sweepLengths.assign(kEpisodes, 1);
  layout.sweepLengths[kEpisodes / 2] = 2;
  const std::string bytes = MakeAbf2(layout);
  TempDir dir;
  const std::string path = dir.Write("l.abf", bytes);
  LoadedFile f;
  const auto peak = allocation_meter::During([&] { f = LoadWithLibrary(path); }).peak;
  ASSERT_TRUE(f.result.ok) << (f.messages.empty() ? "" : f.messages.back().text);
  const int read = f.recording.GetEntryCount();
  EXPECT_GT(read, 80000);
  ASSERT_EQ(f.messages.size(), 2u);
  // The header's episodes of one sample are not the synch array's.
  EXPECT_EQ(f.messages[0].text,
            "\"l.abf\": its synch array lists 1000000 episodes of 1000001 samples in all (its SynchArray section), its "
            "header states 1000000 of 1 sample each (lActualEpisodes, lNumSamplesPerEpisode), and its data section "
            "holds 1000001 samples (its Data section); the synch array's 1000000 episodes, which fill the data "
            "section, were read.");
  EXPECT_EQ(f.messages[1].text, "\"l.abf\" holds 1000000 episodes; the first " + std::to_string(read) +
                                    " were read, as many as fit in the memory a file of its size may take.");
  EXPECT_LE(peak, BoundWithEntries(bytes.size())) << "file of " << bytes.size() << " bytes";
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
