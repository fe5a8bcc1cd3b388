#include "formats/Dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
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

constexpr const char* kGeneralReason = "its contents are damaged or not of this kind";

// A kept box as a line of a refusal: its caption first where the caption
// says something of its own ("ERROR LOADING FILE: number of entries ...").
std::string LineOf(const KeptMessage& m) {
  static const char* const plain[] = {"", "Alert", "ERROR", "Error", "Sorry", "Please confirm", "Vud"};
  for (const char* caption : plain)
    if (m.caption == caption) return m.text;
  return m.caption + ": " + m.text;
}

// A sentence ends with its own stop or gets one.
std::string Sentence(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  if (!text.empty() && text.back() != '.' && text.back() != '?' && text.back() != '!') text += '.';
  return text;
}

// The readers see the byte order of their own file's detection, even when
// another file was detected in between. A reader that runs out of memory,
// or gives up by any other exception, has failed like any other.
int RunReader(const ReaderEntry& entry, ReadRequest& request) {
  SwapBytesFlag() = request.swapBytes;
  try {
    return entry.read(request);
  } catch (const std::bad_alloc&) {
    request.recording.Clear();
    request.reason = "there is not enough memory for it";
    return -1;
  } catch (const std::exception&) {
    request.recording.Clear();
    return -1;
  }
}

// A scale that is not a finite number, or so large that a 32-bit sample
// times it is not, turns samples into NaN or infinity in the traces, the
// analyses and the exports alike; so does a sampling interval that is not a
// finite positive number in every time and frequency, and one far outside
// what any acquisition makes is a misread field. Such a file is refused,
// naming what is wrong. Empty when all are usable.
std::string ScaleFault(double scale) {
  if (!std::isfinite(scale)) return " is not a finite number";
  // The largest magnitude a sample can have.
  if (!std::isfinite(scale * 2147483648.0)) return " would make its samples infinite";
  return "";
}

std::string UnusableValue(const Recording& recording, const std::string& intervalField) {
  for (int s = 0; s < recording.GetSeriesCount(); ++s) {
    const Series& series = recording.GetSeries(s);
    if (!UsableInterval(series.SampleTime)) {
      const std::string which = recording.GetSeriesCount() > 1
                                    ? "the sampling interval of series " + std::to_string(s + 1)
                                    : "its sampling interval";
      return IntervalRefusal(which + (intervalField.empty() ? "" : " (" + intervalField + ")"), series.SampleTime);
    }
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

// Whether reading a PatchMaster file again without its last sweep may
// succeed, and the user wants it: asked once, naming the file and what went
// wrong. The boxes of the failed read go into the question.
bool AskRetryWithoutLastTrace(const ReadRequest& request, MessageScope& scope) {
  if (!request.lastTraceAtFault) return false;
  const std::string what =
      FileRefusalText("Error reading Patchmaster file", request.path, request.reason, scope.Take());
  return AskYesNo(what + "\nEvery sweep before the last one could be read. Try to read the file omitting the last "
                         "trace?",
                  "Please confirm") == platform::IDYES;
}

}  // namespace

std::string FileRefusalText(const std::string& head, const std::string& path, const std::string& reason,
                            const std::vector<KeptMessage>& said) {
  std::vector<std::string> lines;
  for (const KeptMessage& m : said) {
    const std::string line = LineOf(m);
    // A reader that met one fault twice (on its first read and on a retry) says it once.
    if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
  }
  std::string why = reason;
  if (why.empty() && !lines.empty()) {
    why = lines.front();
    lines.erase(lines.begin());
  }
  std::string text = TrimmedEnd(head.empty() ? "Error reading" : head) + " " + QuotedFileName(path) + ": " +
                     Sentence(why.empty() ? kGeneralReason : why);
  for (const std::string& line : lines) text += "\n" + line;
  return text;
}

void ShowFileRefusal(const std::string& head, const std::string& path, const std::string& reason,
                     const std::vector<KeptMessage>& said) {
  MessageBoxText(FileRefusalText(head, path, reason, said), "ERROR");
}

bool UsableInterval(double seconds) {
  // The limits are a few units in the last place wide: an interval stated
  // in another unit (1 ns as 1e-6 ms) must not be refused for the rounding
  // of its conversion to seconds.
  constexpr double kWidth = 4 * std::numeric_limits<double>::epsilon();
  return std::isfinite(seconds) && seconds >= 1e-9 * (1 - kWidth) && seconds <= 1000.0 * (1 + kWidth);
}

std::string IntervalRefusal(const std::string& what, double seconds) {
  char value[32];
  std::snprintf(value, sizeof value, "%.6g", seconds);
  return what + " of " + value + " s is none an acquisition makes (they lie between 1 ns and 1000 s)";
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
  // Whatever detection and the reader say is kept until the load's outcome
  // is known: a failure is one message, and a file that loads names itself
  // in each of its notices.
  MessageScope scope(QuotedFileName(path));
  const int shownBefore = MessageBoxesShown();
  int swap = SwapBytesFlag();
  DetectionRefusal refusal;
  result.fileType = fileType == kDetect ? DetectFileType(file, path, settings, &swap, &refusal) : fileType;
  const ReaderEntry* entry = FindReader(result.fileType);
  if (!entry || !entry->read) {
    // A probe that spoke took the file for its kind: its refusal names the
    // file. A file no probe spoke of is left to the document's word on an
    // unknown file.
    if (MessageBoxesShown() != shownBefore) ShowFileRefusal(refusal.head, path, refusal.reason, scope.Take());
    result.reported = MessageBoxesShown() != shownBefore;
    return result;
  }

  platform::Current().BeginWaitCursor();
  ReadRequest request{file, path, settings, recording};
  request.swapBytes = swap;
  request.passedOver = refusal.passedOver;
  // What detection said, apart from what the reader will say.
  std::vector<KeptMessage> detected = scope.Take();
  for (const KeptMessage& m : detected) scope.Keep(m);
  int rc = RunReader(*entry, request);
  const char* failure = entry->failureMessage ? entry->failureMessage : "Error reading";
  if (result.fileType == kFilePatchMaster) {
    if (rc != 1 && AskRetryWithoutLastTrace(request, scope)) {
      recording.Clear();
      request.omitLastTrace = true;
      request.budget = ReadBudget(file.GetLength());
      request.reason.clear();
      request.shapesAsSteps.clear();
      request.lastTraceAtFault = false;
      rc = RunReader(*entry, request);
    } else if (rc != 1 && request.lastTraceAtFault) {
      // Declined: the question has said what is wrong.
      request.reason.clear();
      failure = nullptr;
    }
  }
  if (rc == 1) {
    const std::string field =
        !request.intervalField.empty() ? request.intervalField : entry->intervalField ? entry->intervalField : "";
    if (const std::string bad = UnusableValue(recording, field); !bad.empty()) {
      // The reader's notices are about values that are not loaded: the
      // refusal stands alone.
      scope.Take();
      for (const KeptMessage& m : detected) scope.Keep(m);
      request.reason = bad;
      rc = -1;
    }
  }
  if (rc != 1 && failure) ShowFileRefusal(failure, path, request.reason, scope.Take());
  if (rc == 1) {
    if (!request.shapesAsSteps.empty()) AlertBox(ShapesAsStepsText(request.shapesAsSteps, recording, path));
    scope.ShowKept();
  }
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
