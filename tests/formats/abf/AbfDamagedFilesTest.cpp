// The shared ABF recordings cut short and with corrupted counts: every one
// opens or is refused with a message, never asks for more memory than the
// file could fill, and (under the sanitizers) never reads or writes astray.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>

#include "core/recording/Recording.h"
#include "core/util/ByteOrder.h"
#include "formats/Dispatch.h"
#include "formats/abf/AbfHeader.h"
#include "platform/scripted/ScriptedBackend.h"
#include "core/settings/VudSettings.h"
#include "support/AllocationWatch.h"
#include "support/TempDir.h"
#include "support/TestData.h"

using namespace abf;

namespace {

// Names within the abf1 test data folder. Both tests run over the whole list, so a recording added
// here is cut short and corrupted as well.
const char* const kFiles[] = {
    "05210017_vc_abf1.abf", "130618-1-12.abf",   "18425108_abf1.abf",          "File_axon_2.abf",
    "f1_saved.abf",         "myokit_abf-v1.abf", "multichannelAbf1WithTags.abf", "sctrace_cluster.abf",
};

// What one load attempt leaves for ExpectSound to judge. The defaults stand when the file cannot
// even be opened.
struct Outcome {
  bool ok = false;
  int fileType = 0;
  std::size_t messages = 0;
  std::size_t largest = 0;
};

// Reads the file through the normal dispatch with the ABF library switched off, so the built-in
// reader is the one under test.
Outcome Load(const std::string& path, int channel) {
  platform::ScriptedBackend ui;
  // Declared before its guard, so it outlives the guard and can still be asked for its messages
  // after the read.
  platform::ScopedBackend guard(ui);
  VudSettings settings;
  settings.UseAbfLibrary = 0;
  settings.AbfChannel = channel;
  BinaryFile file;
  Outcome o;
  if (!file.Open(path, BinaryFile::Mode::Read)) return o;
  Recording recording;
  // Reset only once the file is open and the recording exists, so that the figure taken after the
  // read covers the read alone.
  vudtest::AllocationWatch::Reset();
  LoadResult r = ReadRecordingFile(file, path, settings, recording);
  o.largest = vudtest::AllocationWatch::Largest();
  o.ok = r.ok;
  o.fileType = r.fileType;
  o.messages = ui.Messages().size();
  return o;
}

// Samples become 32-bit values (twice the 16-bit bytes); one read chunk of a
// megabyte and the bookkeeping come on top. A header may cut the data into
// tiny episodes; their tables stay within the 16-bit episode count.
void ExpectSound(const Outcome& o, std::uint64_t fileBytes, const std::string& what) {
  // A load that fails without a message passes only if the file was not recognised as any known
  // type.
  EXPECT_TRUE(o.ok || o.messages > 0 || o.fileType == kFileUnknown) << what << ": refused without a message";
  const std::size_t entryTables = 65535 * std::max({sizeof(Entry), sizeof(EntryResults), sizeof(FitCurve)});
  // The larger of the two bounds applies, not their sum. For a file of 1000 bytes the first is
  // 2000 + 2097152 = 2099152 bytes.
  EXPECT_LE(o.largest, std::max<std::size_t>(2 * fileBytes + (2u << 20), entryTables)) << what;
}

// Returns the lengths in ascending order, which the caller relies on. The size must be above 8192,
// because the subtraction below is unsigned.
std::vector<std::uint64_t> CutPositions(std::uint64_t size) {
  std::vector<std::uint64_t> cuts;
  // Dense through the headers (2048 or 6144 bytes and the first data block),
  // then spread over the data and what follows it.
  for (std::uint64_t p = 0; p < 8192 && p < size; p += 128) cuts.push_back(p);
  // Dividing by 41 keeps the fortieth cut short of the full size. A file of 49192 bytes is cut at
  // 9192, 10192 and so on up to 48192.
  for (int i = 1; i <= 40; ++i) cuts.push_back(8192 + (size - 8192) * static_cast<std::uint64_t>(i) / 41);
  // The mildest damage: just the last byte is missing.
  cuts.push_back(size - 1);
  return cuts;
}

}  // namespace

TEST(AbfDamagedFiles, EveryCutOpensOrIsRefusedWithAMessage) {
  VUD_REQUIRE_TESTDATA("abf1");
  TempDir dir;
  for (const char* name : kFiles) {
    const std::string path = dir.Write(name, TempDir::Read(TestDataPath(std::string("abf1/") + name)));
    const std::uint64_t size = std::filesystem::file_size(path);
    std::vector<std::uint64_t> cuts = CutPositions(size);
    // Shrinking one copy step by step from the longest cut.
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
      // Going from longest to shortest means each cut only drops bytes. Growing the file again
      // would fill it with zeros instead of its own data.
      std::filesystem::resize_file(path, *it);
      ExpectSound(Load(path, 2), *it, std::string(name) + " cut at " + std::to_string(*it));
    }
  }
}

TEST(AbfDamagedFiles, CorruptedCountsOpenOrAreRefusedWithAMessage) {
  VUD_REQUIRE_TESTDATA("abf1");
  struct Corruption {
    const char* what;
    std::function<void(std::string&)> apply;
  };
  // The type of the value decides how many bytes are overwritten, so each field needs the helper
  // of its own width. The inner lambda captures by value because it runs long after the helper has
  // returned.
  auto i16 = [](std::size_t at, std::int16_t v) { return [=](std::string& b) { StoreLE(b.data() + at, v); }; };
  auto i32 = [](std::size_t at, std::int32_t v) { return [=](std::string& b) { StoreLE(b.data() + at, v); }; };
  auto f32 = [](std::size_t at, float v) { return [=](std::string& b) { StoreLE(b.data() + at, v); }; };
  // Each row damages a single field and leaves the rest of the recording genuine. Offsets are in
  // bytes, so the second 16-bit sequence entry lies at + 2.
  const std::vector<Corruption> corruptions = {
      {"17 channels", i16(kADCNumChannels, 17)},
      {"no channels", i16(kADCNumChannels, 0)},
      {"negative channels", i16(kADCNumChannels, -3)},
      {"huge acquisition", i32(kActualAcqLength, INT32_MAX)},
      {"negative acquisition", i32(kActualAcqLength, -1)},
      {"one sample per episode", i32(kNumSamplesPerEpisode, 1)},
      {"three samples per episode", i32(kNumSamplesPerEpisode, 3)},
      {"huge episodes", i32(kNumSamplesPerEpisode, INT32_MAX)},
      {"no samples per episode", i32(kNumSamplesPerEpisode, 0)},
      {"data beyond the file", i32(kDataSectionPtr, INT32_MAX)},
      {"negative data block", i32(kDataSectionPtr, -7)},
      {"synch array beyond the file", i32(kSynchArrayPtr, INT32_MAX)},
      {"huge synch array", i32(kSynchArraySize, INT32_MAX)},
      {"negative synch array", i32(kSynchArraySize, -5)},
      {"fixed-length events", i16(kOperationMode, kFixedLengthEvents)},
      {"variable-length events", i16(kOperationMode, kVariableLengthEvents)},
      {"oscilloscope mode", i16(kOperationMode, kHighSpeedOscilloscope)},
      {"gap-free mode", i16(kOperationMode, kGapFree)},
      {"unknown mode", i16(kOperationMode, 77)},
      {"float samples", i16(kDataFormat, 1)},
      {"sequence out of range", i16(kADCSamplingSeq, 999)},
      {"second sequence entry out of range", i16(kADCSamplingSeq + 2, -999)},
      {"ignored points", i16(kNumPointsIgnored, 32767)},
      {"zero resolution", i32(kADCResolution, 0)},
      {"NaN range", f32(kADCRange, std::numeric_limits<float>::quiet_NaN())},
      {"zero scale factor", f32(kInstrumentScaleFactor, 0)},
      {"huge epoch durations", i16(kEpochInitDuration, 32767)},
      {"version 2", f32(kFileVersion, 2.5f)},
      {"NaN version", f32(kFileVersion, std::numeric_limits<float>::quiet_NaN())},
  };
  TempDir dir;
  for (const char* name : kFiles) {
    const std::string original = TempDir::Read(TestDataPath(std::string("abf1/") + name));
    for (const Corruption& c : corruptions) {
      // A fresh copy for each row keeps one corruption from carrying over into the next.
      std::string bytes = original;
      c.apply(bytes);
      const std::string path = dir.Write("corrupt.abf", bytes);
      // The damage leaves the length unchanged, so the memory bound is that of the intact file.
      for (int channel : {1, 2})
        ExpectSound(Load(path, channel), bytes.size(), std::string(name) + ": " + c.what);
    }
  }
}
