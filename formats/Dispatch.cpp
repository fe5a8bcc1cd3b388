#include "formats/Dispatch.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <new>
#include <string>

#include "core/recording/AnalysisFile.h"
#include "core/recording/Recording.h"
#include "platform/MessageBoxes.h"
#include "formats/ReaderTable.h"
#include "platform/Backend.h"

namespace {

constexpr int kDetect = kFileUnknown - 1;

std::string TrimmedEnd(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string ReasonOf(const std::string& reason) {
  return reason.empty() ? "its contents are damaged or not of this kind" : reason;
}

std::string ReasonOf(const ReadRequest& request) { return ReasonOf(request.reason); }

void ShowFailure(const std::string& head, const std::string& path, const std::string& reason) {
  ShowFileRefusal(head, path, reason);
}

void ShowFailure(const char* message, const ReadRequest& request) {
  ShowFailure(message ? message : "", request.path, request.reason);
}

// The readers see the byte order of their own file's detection, even when
// another file was detected in between. A reader that runs out of memory
// has failed like any other.
int RunReader(const ReaderEntry& entry, ReadRequest& request) {
  SwapBytesFlag() = request.swapBytes;
  try {
    return entry.read(request);
  } catch (const std::bad_alloc&) {
    request.recording.Clear();
    request.reason = "there is not enough memory for it";
    return -1;
  }
}

// A scale that is not a finite number, or so large that a 32-bit sample
// times it is not, turns samples into NaN or infinity in the traces, the
// analyses and the exports alike; so does a sampling interval that is not a
// finite positive number in every time and frequency. Such a file is
// refused, naming what is wrong. Empty when all are usable.
std::string ScaleFault(double scale) {
  if (!std::isfinite(scale)) return " is not a finite number";
  // The largest magnitude a sample can have.
  if (!std::isfinite(scale * 2147483648.0)) return " would make its samples infinite";
  return "";
}

std::string UnusableValue(const Recording& recording) {
  for (int s = 0; s < recording.GetSeriesCount(); ++s) {
    const Series& series = recording.GetSeries(s);
    if (!(std::isfinite(series.SampleTime) && series.SampleTime > 0.0))
      return "the sampling interval of series " + std::to_string(s + 1) + " is not a finite positive number";
    const std::string fault = ScaleFault(series.Gain);
    if (!fault.empty()) return "the scale of series " + std::to_string(s + 1) + fault;
  }
  for (int e = 0; e < recording.GetEntryCount(); ++e) {
    const Entry& entry = recording.GetEntry(e);
    for (int c = 0; c < entry.GetChannelCount(); ++c) {
      const std::string fault = ScaleFault(entry.GetChannelScale(c));
      if (!fault.empty())
        return "the scale of channel " + std::to_string(c + 1) + " of entry " + std::to_string(e + 1) + fault;
    }
  }
  return "";
}

// 1, or -1 after the message, when the recording holds an unusable scale or interval.
int RefuseUnusableValues(const ReadRequest& request) {
  const std::string bad = UnusableValue(request.recording);
  if (bad.empty()) return 1;
  MessageBoxText("The file " + request.path + " cannot be read: " + bad + ".", "ERROR");
  request.recording.Clear();
  return -1;
}

}  // namespace

void ShowFileRefusal(const std::string& head, const std::string& path, const std::string& reason) {
  MessageBoxText(TrimmedEnd(head.empty() ? "Error reading" : head) + " " + QuotedFileName(path) + ": " +
                     ReasonOf(reason) + ".",
                 "ERROR");
}

std::string QuotedFileName(const std::string& path) {
  return "\"" + std::filesystem::path(path).filename().string() + "\"";
}

const char* const kTooCostlyReason = "it states more entries, stimulus segments or samples than its size can hold";

bool Charge(ReadRequest& request, long long count, std::uint64_t itemBytes) {
  if (request.budget.Take(count, itemBytes)) return true;
  request.reason = kTooCostlyReason;
  return false;
}

bool ChargeEntries(ReadRequest& request, long long count, int channels) {
  if (request.budget.TakeEntries(count, Recording::BytesPerEntry(channels))) return true;
  request.reason = kTooCostlyReason;
  return false;
}

bool ChargeSeries(ReadRequest& request, long long count) { return Charge(request, count, Recording::BytesPerSeries()); }

bool ChargeSegments(ReadRequest& request, long long count) {
  return Charge(request, count, Recording::BytesPerSegment());
}

bool ChargeSamples(ReadRequest& request, long long count) { return Charge(request, count, sizeof(std::int32_t)); }

bool ChargeRecording(ReadRequest& request, long long entries, int channels, long long series, long long segments,
                     long long samples) {
  return ChargeEntries(request, entries, channels) && ChargeSeries(request, series) &&
         ChargeSegments(request, segments) && ChargeSamples(request, samples);
}

int& SwapBytesFlag() {
  static int flag = 1;
  return flag;
}

const ReaderEntry* FindReader(int fileType) {
  for (const ReaderEntry& entry : ReaderTable())
    if (entry.fileType == fileType) return &entry;
  return nullptr;
}

LoadResult ReadRecordingFile(BinaryFile& file, const std::string& path, const VudSettings& settings,
                             Recording& recording, int fileType) {
  LoadResult result;
  const int shownBefore = MessageBoxesShown();
  int swap = SwapBytesFlag();
  DetectionRefusal refusal;
  result.fileType = fileType == kDetect ? DetectFileType(file, path, settings, &swap, &refusal) : fileType;
  const ReaderEntry* entry = FindReader(result.fileType);
  if (!entry || !entry->read) {
    // A probe that spoke took the file for its kind: the refusal ends with
    // the line that names the file. A file no probe spoke of is left to the
    // document's word on an unknown file.
    if (MessageBoxesShown() != shownBefore) ShowFailure(refusal.head, path, refusal.reason);
    result.reported = MessageBoxesShown() != shownBefore;
    return result;
  }

  platform::Current().BeginWaitCursor();
  ReadRequest request{file, path, settings, recording};
  request.swapBytes = swap;
  int rc = RunReader(*entry, request);
  if (rc != 1 && result.fileType == kFilePatchMaster) {
    MessageBoxText("Error reading Patchmaster file " + QuotedFileName(path) + ": " + ReasonOf(request) +
                       ". You can try again omitting the last trace ",
                   "ERROR");
    if (AskYesNo("Try to read the file omitting the last trace?", "Please confirm") == platform::IDYES) {
      request.omitLastTrace = true;
      request.budget = ReadBudget(file.GetLength());
      request.reason.clear();
      request.shapesAsSteps.clear();
      rc = RunReader(*entry, request);
    }
    // Declined or failed again: the refusal still ends with the line that
    // names the file, not with the question.
    if (rc != 1) ShowFailure("Error reading Patchmaster file", request);
  } else if (rc != 1) {
    ShowFailure(entry->failureMessage, request);
  }
  if (rc == 1) rc = RefuseUnusableValues(request);
  if (rc == 1 && !request.shapesAsSteps.empty())
    AlertBox(ShapesAsStepsText(request.shapesAsSteps, recording, path));
  // Whatever a failed reader made is dropped at once.
  if (rc != 1) recording.Clear();
  platform::Current().EndWaitCursor();
  result.ok = rc == 1;
  result.reported = MessageBoxesShown() != shownBefore;
  if (result.ok) {
    result.sourceFormat = entry->sourceFormat;
    recording.sourceFormat = entry->sourceFormat;
  }
  return result;
}
