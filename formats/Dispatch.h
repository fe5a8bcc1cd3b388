// From an opened file to a filled Recording: detection of the file type and
// the reader of each type, with the source format a successful read records
// and the message of a failed one.
#pragma once

#include <cstdint>
#include <string>

#include "core/util/BinaryFile.h"
#include "core/util/ReadBudget.h"
#include "formats/FileTypes.h"
#include "platform/MessageScope.h"
#include "formats/ShapesAsSteps.h"

class Recording;
class VudSettings;

// What a reader gets. The recording is a fresh one; the caller swaps it in
// only when the reader succeeds, so a failure leaves the open document as it
// was.
struct ReadRequest {
  BinaryFile& file;           // the opened file, position undefined
  const std::string& path;    // its full path (companion files, ABF re-open)
  const VudSettings& settings;
  Recording& recording;
  bool omitLastTrace = false; // PatchMaster retry
  int swapBytes = 0;          // the byte order detection found (SwapBytesFlag of this file)
  // What the recording may cost: entries, series, segments and samples are
  // charged before they are made, each use of a shared sample block again.
  // A reader that reads files beside this one adds their sizes.
  ReadBudget budget{file.GetLength()};
  // Why the read failed, for the last line of the refusal, which names the
  // file after whatever the reader said; empty: a general reason.
  std::string reason{};
  // The stimulus segments whose shape the reader turned into a step; the
  // load path names them once the read has succeeded.
  std::vector<ShapeAsStep> shapesAsSteps{};
  // The field the sampling interval comes from ("fADCSequenceInterval"),
  // which the refusal of an interval no acquisition makes names; empty: the
  // reader table's.
  std::string intervalField{};
  // PatchMaster: the read failed at the last sweep of the file, after its
  // trees were read, so that reading it again without that sweep may succeed.
  bool lastTraceAtFault = false;
  // Why the reader the settings chose refused the file before detection gave
  // it to this one (DetectionRefusal::passedOver): this reader says it.
  std::string passedOver{};
};

// Charge the request's budget before the reader makes what they count;
// false, with the reason set, when the file cannot justify them.
bool ChargeEntries(ReadRequest& request, long long count, int channels);
bool ChargeSeries(ReadRequest& request, long long count);
// Stimulus segments of all series together: each series pays for its own,
// also where several take theirs from one stimulation of the file.
bool ChargeSegments(ReadRequest& request, long long count);
// 32-bit samples (and leak values) of the recording.
bool ChargeSamples(ReadRequest& request, long long count);
// A whole recording at once: `entries` entries of `channels` channels each,
// `series` series with `segments` stimulus segments in all, and `samples`
// samples.
bool ChargeRecording(ReadRequest& request, long long entries, int channels, long long series, long long segments,
                     long long samples);
// Anything else a reader holds while it reads: `count` items of `itemBytes`.
bool Charge(ReadRequest& request, long long count, std::uint64_t itemBytes);
// The file's name, without its folder, in double quotes: how a message names a file.
std::string QuotedFileName(const std::string& path);
// The one message of every refusal of a file (caption "ERROR"): `head`
// ("Error reading ABF file"), the file's name and why, then the texts of the
// boxes the reader showed meanwhile (`said`, kept by a MessageScope), each on
// a line of its own after its caption where that says more than "Alert".
// Without a `reason` the first of those texts says why, and without either a
// general reason does.
void ShowFileRefusal(const std::string& head, const std::string& path, const std::string& reason,
                     const std::vector<KeptMessage>& said = {});
// The text of that message.
std::string FileRefusalText(const std::string& head, const std::string& path, const std::string& reason,
                            const std::vector<KeptMessage>& said = {});
// Whether a sampling interval of `seconds` is one an acquisition makes: a
// finite number from 1 ns to 1000 s, each limit taken a few units in the
// last place wide.
bool UsableInterval(double seconds);
// The reason a refusal gives for an interval that is not: `what` ("its
// sampling interval (fADCSampleInterval)"), then "of 2.1e-314 s is none an
// acquisition makes (they lie between 1 ns and 1000 s)".
std::string IntervalRefusal(const std::string& what, double seconds);
// The reason a budget refusal gives.
extern const char* const kTooCostlyReason;

// A reader returns 1 on success and -1 after a failure; it may show its own
// messages, and says why in `reason` where they do not.
using ReaderFunction = int (*)(ReadRequest& request);

struct ReaderEntry {
  int fileType;
  ReaderFunction read;        // null while that reader does not exist
  int sourceFormat;           // recorded on success
  const char* failureMessage; // begins the refusal (caption "ERROR"); null: "Error reading"
  // Where its readers take the sampling interval from, for the refusal of
  // one no acquisition makes (a reader may name a field of its own).
  const char* intervalField = nullptr;
};

// The entry of a file-type code; null for an unknown code.
const ReaderEntry* FindReader(int fileType);

// A file that a probe recognised as its kind and then found it could not
// read (a PatchMaster bundle whose header lists too few items, a Pulse file
// whose stimulus file is cut short): the probe has said so in its own words;
// the load path ends with the failure message of that kind (`head`, "Error
// reading Patchmaster file") naming the file, and `reason` when known.
// `passedOver` is why a reader the settings chose refused a file that a
// later probe then took (our ABF library, refusing an ABF 1 file that the
// built-in reader takes), for the reader that reads it to say.
struct DetectionRefusal {
  std::string head;
  std::string reason;
  std::string passedOver;
};

// Probes the opened file in the fixed order and returns its file-type code.
// Sets SwapBytesFlag (and *swapBytes when given). May open the companion
// .pul/.pgf files by path. A probe that refused the file after its messages
// says what it took the file for in `*refusal` (when given).
int DetectFileType(BinaryFile& file, const std::string& path, const VudSettings& settings, int* swapBytes = nullptr,
                   DetectionRefusal* refusal = nullptr);

struct LoadResult {
  bool ok = false;
  int fileType = kFileUnknown;
  int sourceFormat = 0;
  // A message about the file was shown (by detection, the reader or the dispatch).
  bool reported = false;
};

// Detects (unless fileType is given) and reads the file into `recording`
// (a fresh one). A failure shows one message: the dispatch table's, naming
// the file, with whatever detection and the reader said joined into it. A
// file that loads shows the reader's notices, each naming the file, and its
// questions name the file too. A PatchMaster file whose last sweep failed
// after its trees were read is offered a read without it. The reader gets
// the byte order of this file's detection, whatever ran in between. On
// success the recording's source format is set. The caller adopts the
// recording only when the result is ok.
LoadResult ReadRecordingFile(BinaryFile& file, const std::string& path, const VudSettings& settings,
                             Recording& recording, int fileType = kFileUnknown - 1);
