/*
 * Loads and saves a whole Recording as a binary analysis file. Loading runs through
 * AnalysisFileReader, which fills a fresh Recording in file order: header, table counts, entry
 * heads, series, then the samples and results of the entries; the caller's Recording is replaced
 * only when all of it succeeded. The blocks carry no offsets, so one running position passes
 * through the reads and writes, and the writer must keep the reader's field order and version
 * conditions. Counts taken from the file are checked against its size, and the tables also against
 * a memory budget, before anything is sized by them.
 */
#include "core/recording/AnalysisFile.h"

#include <algorithm>

#include "core/recording/FileFields.h"
#include "core/util/ReadBudget.h"
#include "platform/MessageBoxes.h"

using namespace filefields;

namespace {

constexpr char kShortReadMessage[] = "error loading file";
constexpr char kAlertCaption[] = "Alert";
// After a series' dwell times: its unit text (12 bytes, all 0 in files of
// earlier versions), then words held in reserve, 76 bytes in all.
constexpr int kSeriesReserve = 19 - static_cast<int>(RecordingHeader::kUnitTextSize) / 4;

// The smallest block each table element takes in a file of version v: the
// entry and series counts must leave room for that many blocks before any
// table is sized by them.
std::uint64_t MinEntryBlock(int v) {
  // A channel takes a 4-byte point count and a 2-byte leak flag, and from version 14 an 8-byte
  // scale: 14 bytes instead of 6.
  std::uint64_t channel = v >= 14 ? 14 : 6;
  // The terms follow the order of ReadEntry and come to 60 bytes for version 1 and 88 for version
  // 14 on. Baseline points and gap-free parameters are optional and count as nothing, because this
  // has to stay a lower bound. A new fixed field in ReadEntry belongs here too.
  return (v >= 14 ? 4 : 0) + channel + 4 + 8 + 8 + 2 + 4 + 4 + 24 + (v >= 5 ? 12 : 0) + (v >= 9 ? 4 : 0);
}

// Samples are left out, since a channel may have no points. What remains is the fit flag, the
// results and the 80 reserved bytes that ReadData skips at its end; before version 3 there are
// none of these.
std::uint64_t MinDataBlock(int v) { return v >= 3 ? 2 + EntryResults::FileSize(v) + 80 : 0; }

// What each table element costs in memory, whatever the file holds for it:
// an entry with its one channel, results, fit curve and point counts, and a
// series with its analysis records.
constexpr std::uint64_t kEntryMemory =
    sizeof(Entry) + sizeof(EntryChannel) + sizeof(EntryResults) + sizeof(FitCurve) + sizeof(std::vector<std::int32_t>);
// The extra 32-bit integer is the channel's place in pointCounts_.
constexpr std::uint64_t kChannelMemory = sizeof(EntryChannel) + sizeof(std::int32_t);

// The fixed fields come to 198 bytes in version 1. Version 5 adds 12 for the item text, version 3
// adds 100 and version 8 adds 4, so a current file needs at least 314 bytes for a series. Stimulus
// segments are not counted, as a series may have none.
std::uint64_t MinSeriesBlock(int v) {
  std::uint64_t n = 40 + 100 + 4 + 4 + 4 + 2 + 8 + (v >= 5 ? 12 : 0) + 2 + 2 + 8 + 16 + 8;
  // The two flags of the noise and spectrum blocks, the leading flags of the five analysis
  // records, and the 76 bytes of unit text and reserve.
  if (v >= 3) n += 2 + 2 + 5 * 4 + 19 * 4;
  if (v >= 8) n += 4;
  return n;
}

// Serves a single load: the position, the error and the budget carry over from step to step and
// are not reset. It keeps references to the file and the options, so both must outlive it.
class AnalysisFileReader {
 public:
  AnalysisFileReader(BinaryFile& file, const AnalysisFileOptions& options)
      : file_(file), options_(options), budget_(file.GetLength()) {}

  // Fills `rec` (a fresh recording); false with `error_` telling why.
  bool Read(Recording& rec);
  FileReadError& Error() { return error_; }
  // The number found in the file, not capped at the newest layout; 0 until the header is read or
  // when its version text is not recognised.
  int FileVersion() const { return fileVersion_; }

 private:
  bool ReadHeader(Recording& rec);
  bool ReadEntry(Recording& rec, int e);
  bool ReadSeries(Recording& rec, int s);
  bool ReadData(Recording& rec, int e);
  bool Fail(const char* message, const char* caption) { return error_.Fail(message, caption); }

  BinaryFile& file_;
  const AnalysisFileOptions& options_;
  // Reading starts at the beginning of the file, wherever the file's own position stands.
  std::uint64_t pos_ = 0;
  int fileVersion_ = 0;
  int v_ = 0;  // the layout read: versions above 18 read as 18
  FileReadError error_;
  // A series takes some 9 KB in memory but as little as 198 bytes in the
  // file, an entry 1.3 KB for 60 bytes: counts that fit the file can still
  // ask for many times its size, so the tables are sized only when this allows.
  ReadBudget budget_;
  // Point counts of each entry's channels, kept until its data block is
  // reached, so that no sample array is sized before its bytes are known
  // to be in the file.
  std::vector<std::vector<std::int32_t>> pointCounts_;
};

// The three passes depend on one another: the series pass looks at entries already read, and the
// data pass needs the channels and leak flags from the first pass.
bool AnalysisFileReader::Read(Recording& rec) {
  if (!ReadHeader(rec)) return false;
  std::int32_t entryCount = 0;
  std::int32_t seriesCount = 0;
  if (!filefields::Read(file_, pos_, entryCount)) return false;
  if (entryCount < 1) return Fail("negative number of entries", kLoadErrorCaption);
  if (!filefields::Read(file_, pos_, seriesCount)) return false;
  if (seriesCount < 1) return Fail("negative number of series", kLoadErrorCaption);
  // An entry is stored in two places, its head before the series and its data after them; both
  // parts count toward the smallest size.
  const std::uint64_t perEntry = MinEntryBlock(v_) + MinDataBlock(v_);
  if (!Fits(file_, pos_, entryCount, perEntry))
    return Fail("number of entries exceeds the file size", kLoadErrorCaption);
  // The bytes the entries need at least are set aside first. In a version 1 file, 10 entries and 2
  // series need 10 x 60 + 2 x 198 = 996 bytes after the counts.
  if (!Fits(file_, pos_, seriesCount, MinSeriesBlock(v_), perEntry * static_cast<std::uint64_t>(entryCount))) {
    return Fail("number of series exceeds the file size", kLoadErrorCaption);
  }
  // The file may be long enough and the tables still too large for memory, so the budget is asked
  // separately, before the allocations below.
  if (!budget_.TakeEntries(entryCount, kEntryMemory))
    return Fail("number of entries exceeds the file size", kLoadErrorCaption);
  if (!budget_.Take(seriesCount, sizeof(Series)))
    return Fail("number of series exceeds the file size", kLoadErrorCaption);
  rec.AllocEntryTables(entryCount);
  rec.AllocSeriesTable(seriesCount, options_.varMeanDefaults);
  pointCounts_.assign(static_cast<std::size_t>(entryCount), {});

  for (int e = 0; e < entryCount; ++e) {
    if (!ReadEntry(rec, e)) return false;
  }
  for (int s = 0; s < seriesCount; ++s) {
    if (!ReadSeries(rec, s)) return false;
  }
  for (int e = 0; e < entryCount; ++e) {
    if (!ReadData(rec, e)) return false;
  }
  // A file that ends before the source format loads without it.
  std::int32_t source = 0;
  // This returns true, so the tables read so far are kept.
  if (!filefields::Read(file_, pos_, source)) return true;
  rec.sourceFormat = source;
  rec.header.phModel.present = 0;
  // Once the source format is there, a pH model that cannot be read fails the load, unlike a
  // missing source format.
  if (v_ >= 13 && !rec.header.phModel.ReadFromFile(file_, pos_, v_, &error_)) return false;
  return true;
}

bool AnalysisFileReader::ReadHeader(Recording& rec) {
  RecordingHeader& h = rec.header;
  // The version text comes first because the layout of the fields after it depends on it.
  if (!ReadArray(file_, pos_, h.versionText)) return false;
  fileVersion_ = RecordingHeader::ParseVersion(h.versionText.data(), h.versionText.size());
  if (fileVersion_ == 0) return Fail("Wrong version", kLoadErrorCaption);
  h.version = fileVersion_;
  // The header keeps the file's own number, while the layout is capped: a file of version 20 has
  // h.version 20 and is read as version 18.
  v_ = std::min(fileVersion_, kAnalysisFileVersion);
  bool ok = ReadArray(file_, pos_, h.unitText) && filefields::Read(file_, pos_, h.headerValue1) &&
            filefields::Read(file_, pos_, h.headerValue2) && filefields::Read(file_, pos_, h.headerValue3) &&
            ReadArray(file_, pos_, h.headerText);
  if (!ok) return false;
  return v_ < 5 || h.rootText.ReadFromFile(file_, pos_, v_, &error_);
}

// Reads the head of one entry. The samples come much later in the file, so only the point counts
// are kept here.
bool AnalysisFileReader::ReadEntry(Recording& rec, int e) {
  Entry& entry = rec.GetEntry(e);
  std::int32_t channels = 1;
  if (v_ >= 14 && !filefields::Read(file_, pos_, channels)) return false;
  if (channels < 1) return Fail("Number of channels < 1)", kAlertCaption);
  // The count is checked before AllocChannels, by the same per-channel sizes that MinEntryBlock
  // uses.
  if (!CheckCount(file_, pos_, channels, v_ >= 14 ? 14 : 6, "number of channels", &error_, 4)) return false;
  // kEntryMemory already paid for one channel, so an entry with 3 channels takes 2 more from the
  // budget.
  if (!budget_.Take(channels - 1, kChannelMemory))
    return Fail("number of channels exceeds the file size", kLoadErrorCaption);
  entry.AllocChannels(channels);
  std::vector<std::int32_t>& counts = pointCounts_[static_cast<std::size_t>(e)];
  counts.assign(static_cast<std::size_t>(channels), 0);
  for (int c = 0; c < channels; ++c) {
    std::int16_t leakFlag = 0;
    if (!filefields::Read(file_, pos_, counts[static_cast<std::size_t>(c)])) return false;
    if (counts[static_cast<std::size_t>(c)] < 0) return Fail("negative number of points", kLoadErrorCaption);
    // This value exists once per entry but lies between the first channel's point count and its
    // leak flag, which is why it is read inside the loop.
    if (c == 0 && !filefields::Read(file_, pos_, entry.firstChannelValue)) return false;
    if (!filefields::Read(file_, pos_, leakFlag)) return false;
    entry.SetChannelLeakFlag(c, leakFlag);
    // Older files have no scale here; ReadSeries fills it in from the series' gain.
    if (v_ >= 14) {
      double scale = 0.0;
      if (!filefields::Read(file_, pos_, scale)) return false;
      entry.SetChannelScale(c, scale);
    }
  }
  bool ok = filefields::Read(file_, pos_, entry.timer) && filefields::Read(file_, pos_, entry.time) &&
            filefields::Read(file_, pos_, entry.mark) && filefields::Read(file_, pos_, entry.baselineMarker) &&
            filefields::Read(file_, pos_, entry.entryValue);
  if (!ok) return false;
  // The marker decides whether the baseline block is in the file at all; reading it without the
  // marker would shift all later fields.
  if (entry.baselineMarker == Entry::kHasBaselinePoints &&
      !entry.baselinePoints.ReadFromFile(file_, pos_, v_, &error_)) {
    return false;
  }
  if (!ReadArray(file_, pos_, entry.entryDoubles)) return false;
  if (v_ >= 5 && !entry.itemText.ReadFromFile(file_, pos_, v_, &error_)) return false;
  if (v_ >= 9) {
    if (!filefields::Read(file_, pos_, entry.gapFreePresent)) return false;
    if (entry.gapFreePresent) {
      // The block reads at the file's own position; the running position
      // then moves past it.
      file_.Seek(pos_);
      // The parameters exist only when the flag is set; otherwise the optional stays empty.
      GapFreeParams& params = entry.gapFree.emplace();
      if (!params.ReadFromFile(file_, &error_)) return false;
      pos_ = file_.GetPosition();
    }
  }
  return true;
}

// Needs the entry heads to have been read, since it checks the series' range against them and
// takes the channel count from them.
bool AnalysisFileReader::ReadSeries(Recording& rec, int s) {
  Series& ser = rec.GetSeries(s);
  bool ok = filefields::Read(file_, pos_, ser.VHold) && filefields::Read(file_, pos_, ser.Filter) &&
            filefields::Read(file_, pos_, ser.StimInterval) && filefields::Read(file_, pos_, ser.SampleTime) &&
            filefields::Read(file_, pos_, ser.Gain) && ReadArray(file_, pos_, ser.comment) &&
            filefields::Read(file_, pos_, ser.firstEntry) && filefields::Read(file_, pos_, ser.entryCount) &&
            filefields::Read(file_, pos_, ser.NumAveraged) && filefields::Read(file_, pos_, ser.seriesWord) &&
            filefields::Read(file_, pos_, ser.P4Hold);
  if (!ok) return false;
  const int entries = rec.GetEntryCount();
  // Written with a subtraction because firstEntry + entryCount could overflow. With 10 entries and
  // firstEntry 8, entryCount may be at most 2. An empty series must also name an existing first
  // entry, as that entry is looked up below.
  if (ser.firstEntry < 0 || ser.firstEntry >= entries || ser.entryCount < 0 ||
      ser.entryCount > entries - ser.firstEntry) {
    return Fail("series reaches past the entry table", kLoadErrorCaption);
  }
  // Entries up to version 13 have a single channel, so setting channel 0 is enough.
  if (v_ <= 13) {
    // Files without per-channel scales take the series' gain.
    for (int e = ser.firstEntry; e < ser.firstEntry + ser.entryCount; ++e) rec.GetEntry(e).SetChannelScale(0, ser.Gain);
  }
  // The file does not store this number; the first entry stands for the whole series.
  ser.channelCount = rec.GetEntry(ser.firstEntry).GetChannelCount();
  if (v_ >= 5 && !ser.itemText.ReadFromFile(file_, pos_, v_, &error_)) return false;

  std::int16_t segmentCount = 0;
  if (!filefields::Read(file_, pos_, segmentCount)) return false;
  // The count is checked by the segment size of this version before the segments are allocated.
  if (!CheckCount(file_, pos_, segmentCount, static_cast<std::uint64_t>(StimSegment::FileSize(v_)),
                  "number of segments", &error_)) {
    return false;
  }
  rec.AllocStimSegments(s, segmentCount);
  for (StimSegment& seg : ser.segments) {
    if (!seg.ReadFromFile(file_, pos_, v_)) return false;
  }
  ok = filefields::Read(file_, pos_, ser.seriesFlag) && filefields::Read(file_, pos_, ser.amplifierValue1) &&
       ReadArray(file_, pos_, ser.amplifierValues) && filefields::Read(file_, pos_, ser.amplifierValue6);
  if (!ok) return false;

  // Done before the version test, so that a file below version 3, which skips the next block,
  // leaves the records as the reset made them.
  ser.ResetAnalysisRecords(options_.varMeanDefaults);
  if (v_ >= 3) {
    // The order of the calls is the order in the file, and the chain stops at the first block that
    // fails.
    ok = rec.ReadNoiseArrays(file_, pos_, s, v_, &error_) && rec.ReadSpectrumArrays(file_, pos_, s, v_, &error_) &&
         ser.ampHisto.ReadFromFile(file_, pos_, v_, &error_) && ser.varMean.ReadFromFile(file_, pos_, v_, &error_) &&
         ser.spectrumFit.ReadFromFile(file_, pos_, v_, &error_) &&
         ser.seriesFit.ReadFromFile(file_, pos_, v_, &error_) &&
         ser.dwellTimes.ReadFromFile(file_, pos_, v_, &error_) && ReadArray(file_, pos_, ser.unitText) &&
         SkipReserved(file_, pos_, kSeriesReserve);
    if (!ok) return false;
    std::string& text = ser.seriesFit.functionText;
    const std::string& fallback = SeriesFitRecord::kDefaultFunction;
    // Only a text that is neither empty nor the default is tested, and only when the caller
    // supplied a test. A rejected function does not fail the load: the default takes its place and
    // a notice is kept for the user.
    if (!text.empty() && text != fallback && options_.functionIsValid && !options_.functionIsValid(text)) {
      text = fallback;
      error_.notices.push_back("Function not valid");
    }
  }
  return v_ < 8 || ser.binomialFit.ReadFromFile(file_, pos_, v_, &error_);
}

// Reads the samples of one entry, then its fit curve and results. The counts come from ReadEntry
// and must still be in pointCounts_.
bool AnalysisFileReader::ReadData(Recording& rec, int e) {
  Entry& entry = rec.GetEntry(e);
  const std::vector<std::int32_t>& counts = pointCounts_[static_cast<std::size_t>(e)];
  const std::uint64_t width = static_cast<std::uint64_t>(SampleWidth(v_));
  for (int c = 0; c < entry.GetChannelCount(); ++c) {
    const std::int32_t n = counts[static_cast<std::size_t>(c)];
    // A leak trace has as many points as the channel and follows it directly, so it doubles the
    // bytes needed: 1000 points take 2000 samples.
    const bool leak = entry.ChannelHasLeak(c);
    if (!CheckCount(file_, pos_, n, width * (leak ? 2 : 1), "number of points", &error_)) return false;
    // The channel gets its size only after the check above, and before its data pointers are used.
    entry.SetChannelNumPoints(c, n);
    if (!ReadSamples(file_, pos_, v_, entry.GetChannelData(c), n)) return false;
    if (leak && !ReadSamples(file_, pos_, v_, entry.GetChannelLeak(c), n)) return false;
  }
  // Files before version 3 end an entry's data with the samples.
  if (v_ < 3) return true;
  if (!rec.ReadFitCurve(file_, pos_, e, v_, &error_)) return Fail("could not load fit", kAlertCaption);
  if (!rec.GetResults(e).ReadFromFile(file_, pos_, v_)) return Fail("Could not load results", kAlertCaption);
  return SkipReserved(file_, pos_, 20);
}

}  // namespace

// --- series and entry blocks kept on Recording ---

bool Recording::ReadNoiseArrays(BinaryFile& file, std::uint64_t& position, int s, int version, FileReadError* error) {
  Series& ser = GetSeries(s);
  if (!filefields::Read(file, position, ser.noisePresent)) return false;
  if (!ser.noisePresent) return true;
  if (!ReadArray(file, position, ser.noiseParams) || !filefields::Read(file, position, ser.noiseValue)) return false;
  // The third parameter doubles as the length of the first two arrays; 16 bytes below are one
  // double in each.
  const std::int32_t first = ser.noiseParams[2];
  if (!CheckCount(file, position, first, 16, "noise count", error)) return false;
  if (!ReadDoubles(file, position, ser.noiseArrays[0], first) ||
      !ReadDoubles(file, position, ser.noiseArrays[1], first) ||
      !filefields::Read(file, position, ser.secondNoiseCount)) {
    return false;
  }
  const std::int32_t second = ser.secondNoiseCount;
  // The three later arrays are stretched to the first count, so a longer second count would lose
  // values there and is refused.
  if (second > first) {
    if (error) error->Fail("second noise count above the first", kLoadErrorCaption);
    return false;
  }
  // One double in each of the three remaining arrays makes 24 bytes.
  if (!CheckCount(file, position, second, 24, "second noise count", error)) return false;
  std::vector<double> values;
  for (int k = 2; k < 5; ++k) {
    // With a first count of 5 and a second of 3, three values are read and two zeros are appended.
    if (!ReadDoubles(file, position, values, second)) return false;
    // Arrays 3 to 5 are as long as the first count.
    values.resize(static_cast<std::size_t>(first), 0.0);
    ser.noiseArrays[static_cast<std::size_t>(k)] = std::move(values);
    values = {};
  }
  return true;
}

// Mirrors ReadNoiseArrays, but settles both counts anew so that the stored numbers agree with the
// values written.
void Recording::WriteNoiseArrays(BinaryFile& file, std::uint64_t& position, int s, int version) const {
  const Series& ser = GetSeries(s);
  filefields::Write(file, position, ser.noisePresent);
  if (!ser.noisePresent) return;
  const std::int32_t first = ser.FirstNoiseCount();
  // The reader refuses a second count above the first, so it is limited here.
  const std::int32_t second = std::clamp(ser.secondNoiseCount, 0, first);
  // The method is const, so the corrected count goes into a copy of the parameters.
  std::array<std::int32_t, 4> params = ser.noiseParams;
  params[2] = first;
  WriteArray(file, position, params);
  filefields::Write(file, position, ser.noiseValue);
  WriteDoubles(file, position, ser.noiseArrays[0], first);
  WriteDoubles(file, position, ser.noiseArrays[1], first);
  filefields::Write(file, position, second);
  // Only the second count of values is written; the zeros appended on loading do not go back into
  // the file.
  for (int k = 2; k < 5; ++k) WriteDoubles(file, position, ser.noiseArrays[static_cast<std::size_t>(k)], second);
}

bool Recording::ReadSpectrumArrays(BinaryFile& file, std::uint64_t& position, int s, int version,
                                   FileReadError* error) {
  Series& ser = GetSeries(s);
  if (!filefields::Read(file, position, ser.spectrumPresent)) return false;
  if (!ser.spectrumPresent) return true;
  bool ok = ReadArray(file, position, ser.spectrumParams) && filefields::Read(file, position, ser.spectrumCount) &&
            filefields::Read(file, position, ser.spectrumValue) && filefields::Read(file, position, ser.spectrumValue2);
  if (!ok) return false;
  // Checked after the two single values, when the position stands at the arrays; each point has a
  // double in both, hence 16 bytes.
  if (!CheckCount(file, position, ser.spectrumCount, 16, "spectrum count", error)) return false;
  return ReadDoubles(file, position, ser.spectrumArray1, ser.spectrumCount) &&
         ReadDoubles(file, position, ser.spectrumArray2, ser.spectrumCount);
}

void Recording::WriteSpectrumArrays(BinaryFile& file, std::uint64_t& position, int s, int version) const {
  const Series& ser = GetSeries(s);
  filefields::Write(file, position, ser.spectrumPresent);
  if (!ser.spectrumPresent) return;
  // A negative count becomes 0 and the same n heads both arrays, so the reader finds as many
  // values as the count says.
  const std::int32_t n = std::max(ser.spectrumCount, 0);
  WriteArray(file, position, ser.spectrumParams);
  filefields::Write(file, position, n);
  filefields::Write(file, position, ser.spectrumValue);
  filefields::Write(file, position, ser.spectrumValue2);
  WriteDoubles(file, position, ser.spectrumArray1, n);
  WriteDoubles(file, position, ser.spectrumArray2, n);
}

bool Recording::ReadFitCurve(BinaryFile& file, std::uint64_t& position, int e, int version, FileReadError* error) {
  FitCurve& fit = GetFitCurve(e);
  if (!filefields::Read(file, position, fit.present)) return false;
  if (!fit.present) return true;
  std::int32_t count = 0;
  if (!filefields::Read(file, position, count) || !filefields::Read(file, position, fit.start)) return false;
  // A fit value takes the same width as a sample of this version.
  if (!CheckCount(file, position, count, static_cast<std::uint64_t>(SampleWidth(version)), "number of fit values",
                  error)) {
    return false;
  }
  // The count is not kept on its own; the length of the vector carries it from here on.
  fit.values.assign(static_cast<std::size_t>(count), 0);
  return ReadSamples(file, position, version, fit.values.data(), count);
}

void Recording::WriteFitCurve(BinaryFile& file, std::uint64_t& position, int e, int version) const {
  const FitCurve& fit = GetFitCurve(e);
  filefields::Write(file, position, fit.present);
  if (!fit.present) return;
  // The type is spelled out because it fixes the width in the file, which must be the 32 bits that
  // ReadFitCurve expects.
  filefields::Write<std::int32_t>(file, position, fit.Count());
  filefields::Write(file, position, fit.start);
  WriteSamples(file, position, version, fit.values, fit.Count());
}

// --- the whole file ---

void Recording::WriteToFileAsVersion(BinaryFile& file, int version) {
  // A request for version 0 writes version 1, and one above the newest writes the newest. The
  // version text in this Recording's own header changes with it, which is why the method is not
  // const.
  const int v = std::clamp(version, 1, kAnalysisFileVersion);
  header.SetVersionText(std::to_string(v) + ".0");
  std::uint64_t pos = 0;
  const RecordingHeader& h = header;
  WriteArray(file, pos, h.versionText);
  WriteArray(file, pos, h.unitText);
  filefields::Write(file, pos, h.headerValue1);
  filefields::Write(file, pos, h.headerValue2);
  filefields::Write(file, pos, h.headerValue3);
  WriteArray(file, pos, h.headerText);
  if (v >= 5) h.rootText.WriteToFile(file, pos, v);
  // Both counts stand ahead of the tables, since the reader sizes them before it reads a single
  // entry.
  filefields::Write<std::int32_t>(file, pos, GetEntryCount());
  filefields::Write<std::int32_t>(file, pos, GetSeriesCount());

  for (const Entry& entry : entries_) {
    // Files before version 14 hold the first channel only.
    const int channels = v >= 14 ? entry.GetChannelCount() : 1;
    if (v >= 14) filefields::Write<std::int32_t>(file, pos, channels);
    // Must stay in step with the loop in ReadEntry: point count, the first channel's value once,
    // leak flag, then the scale from version 14.
    for (int c = 0; c < channels; ++c) {
      filefields::Write<std::int32_t>(file, pos, entry.GetChannelNumPoints(c));
      if (c == 0) filefields::Write(file, pos, entry.firstChannelValue);
      filefields::Write(file, pos, entry.GetChannelLeakFlag(c));
      if (v >= 14) filefields::Write(file, pos, entry.GetChannelScale(c));
    }
    filefields::Write(file, pos, entry.timer);
    filefields::Write(file, pos, entry.time);
    filefields::Write(file, pos, entry.mark);
    filefields::Write(file, pos, entry.baselineMarker);
    filefields::Write(file, pos, entry.entryValue);
    if (entry.baselineMarker == Entry::kHasBaselinePoints) entry.baselinePoints.WriteToFile(file, pos, v);
    WriteArray(file, pos, entry.entryDoubles);
    if (v >= 5) entry.itemText.WriteToFile(file, pos, v);
    if (v >= 9) {
      filefields::Write(file, pos, entry.gapFreePresent);
      // The gap-free block works at the file's own position, so the running position is handed
      // over before it and taken back after. When the flag is set but no parameters are held,
      // default ones are written, because the reader expects a block wherever the flag is set.
      if (entry.gapFreePresent) {
        file.Seek(pos);
        (entry.gapFree ? *entry.gapFree : GapFreeParams{}).WriteToFile(file);
        pos = file.GetPosition();
      }
    }
  }

  for (int s = 0; s < GetSeriesCount(); ++s) {
    const Series& ser = series_[static_cast<std::size_t>(s)];
    filefields::Write(file, pos, ser.VHold);
    filefields::Write(file, pos, ser.Filter);
    filefields::Write(file, pos, ser.StimInterval);
    filefields::Write(file, pos, ser.SampleTime);
    filefields::Write(file, pos, ser.Gain);
    WriteArray(file, pos, ser.comment);
    filefields::Write(file, pos, ser.firstEntry);
    filefields::Write(file, pos, ser.entryCount);
    filefields::Write(file, pos, ser.NumAveraged);
    filefields::Write(file, pos, ser.seriesWord);
    filefields::Write(file, pos, ser.P4Hold);
    if (v >= 5) ser.itemText.WriteToFile(file, pos, v);
    // The count is stored in 16 bits; the loop below uses the same limit, so 40000 segments are
    // stored as 32767 with a matching count.
    const int segments = std::min(ser.GetSegmentCount(), 32767);
    filefields::Write<std::int16_t>(file, pos, static_cast<std::int16_t>(segments));
    for (int k = 0; k < segments; ++k) ser.segments[static_cast<std::size_t>(k)].WriteToFile(file, pos, v);
    filefields::Write(file, pos, ser.seriesFlag);
    filefields::Write(file, pos, ser.amplifierValue1);
    WriteArray(file, pos, ser.amplifierValues);
    filefields::Write(file, pos, ser.amplifierValue6);
    if (v >= 3) {
      // These blocks must keep the order in which ReadSeries reads them, with the unit text and
      // the reserve last.
      WriteNoiseArrays(file, pos, s, v);
      WriteSpectrumArrays(file, pos, s, v);
      ser.ampHisto.WriteToFile(file, pos, v);
      ser.varMean.WriteToFile(file, pos, v);
      ser.spectrumFit.WriteToFile(file, pos, v);
      ser.seriesFit.WriteToFile(file, pos, v);
      ser.dwellTimes.WriteToFile(file, pos, v);
      WriteArray(file, pos, ser.unitText);
      WriteReserved(file, pos, kSeriesReserve);
    }
    if (v >= 8) ser.binomialFit.WriteToFile(file, pos, v);
  }

  // A second pass over the entries, because their samples lie behind all the series.
  for (int e = 0; e < GetEntryCount(); ++e) {
    const Entry& entry = entries_[static_cast<std::size_t>(e)];
    // The same limit as in the first pass, so that the samples match the point counts already
    // written.
    const int channels = v >= 14 ? entry.GetChannelCount() : 1;
    for (int c = 0; c < channels; ++c) {
      const int n = entry.GetChannelNumPoints(c);
      WriteSamples(file, pos, v, entry.ChannelSamples(c), n);
      if (entry.ChannelHasLeak(c)) WriteSamples(file, pos, v, entry.ChannelLeak(c), n);
    }
    if (v >= 3) {
      WriteFitCurve(file, pos, e, v);
      results_[static_cast<std::size_t>(e)].WriteToFile(file, pos, v);
      // Pairs with the SkipReserved at the end of ReadData and the 80 bytes in MinDataBlock.
      WriteReserved(file, pos, 20);
    }
  }

  // Stands after all tables, where the reader accepts a file that has already ended.
  filefields::Write(file, pos, sourceFormat);
  if (v >= 13) header.phModel.WriteToFile(file, pos, v);
}

int Recording::WriteToFile(BinaryFile& file) {
  WriteToFileAsVersion(file, kAnalysisFileVersion);
  return 1;
}

int Recording::ReadFromFile(BinaryFile& file) { return ReadFromFile(file, AnalysisFileOptions{}); }

// Returns 1 or 0 and shows no message; LoadFile does show them and returns -1 on failure.
int Recording::ReadFromFile(BinaryFile& file, const AnalysisFileOptions& options) {
  return ReadAnalysisFile(file, *this, options).ok ? 1 : 0;
}

int Recording::LoadFile(BinaryFile& file) { return LoadFile(file, AnalysisFileOptions{}); }

int Recording::LoadFile(BinaryFile& file, const AnalysisFileOptions& options) {
  return LoadAnalysisFile(file, *this, options);
}

// Reads into a Recording of its own, so a failed load leaves the target as it was.
AnalysisFileResult ReadAnalysisFile(BinaryFile& file, Recording& target, const AnalysisFileOptions& options) {
  AnalysisFileResult result;
  Recording fresh;
  AnalysisFileReader reader(file, options);
  result.ok = reader.Read(fresh);
  result.version = reader.FileVersion();
  // Taken before the test for success, so that a load that fails later still reports its notices.
  result.notices = std::move(reader.Error().notices);
  if (!result.ok) {
    // A read that simply runs out of bytes gives no reason; the empty text then selects the
    // general message and caption.
    result.message = reader.Error().text.empty() ? kShortReadMessage : reader.Error().text;
    result.caption = reader.Error().text.empty() ? kAlertCaption : reader.Error().caption;
    return result;
  }
  fresh.header.converted = 0;
  // The only place where the target changes, after the last read has succeeded.
  target = std::move(fresh);
  return result;
}

// Notices appear one by one before the failure message, and they also appear after a successful
// load.
void ShowAnalysisFileMessages(const AnalysisFileResult& result) {
  for (const std::string& notice : result.notices) AlertBox(notice);
  if (!result.ok) MessageBoxText(result.message, result.caption);
}

// The form for interactive use: it reads, shows the messages, and returns 1 or -1, where -1 means
// the target is unchanged.
int LoadAnalysisFile(BinaryFile& file, Recording& target, const AnalysisFileOptions& options) {
  AnalysisFileResult result = ReadAnalysisFile(file, target, options);
  ShowAnalysisFileMessages(result);
  return result.ok ? 1 : -1;
}
