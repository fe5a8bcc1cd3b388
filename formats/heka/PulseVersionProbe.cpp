/*
 * Decides which of six Pulse 8.x readers fits a sample file, using only two facts taken from its
 * companion trees. ReadPulseCompanionFacts collects the facts from disk, leaving whatever it
 * cannot read absent. CheckPulseVersion then judges one reader on those facts without touching a
 * file, and DetectPulse8Version tries the readers in a fixed order until one accepts. The .pgf
 * word settles the byte order and may rule a reader out early; only the root's version text can
 * accept one.
 */
#include "formats/heka/PulseVersionProbe.h"

#include <array>
#include <cstring>
#include <vector>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "core/util/MessageBoxes.h"
#include "formats/FileTypes.h"
#include "formats/heka/PulseCompanions.h"

namespace {

constexpr std::uint64_t kPgfVersionOffset = 20;
constexpr std::size_t kPgfRootBytes = 8;
// The root record of the pulse tree: 448 bytes from byte 24 (so the file
// must hold 472 bytes); its version text starts 2 bytes into the record.
constexpr std::uint64_t kRootOffset = 24;
constexpr std::size_t kRootBytes = 448;
constexpr std::size_t kRootVersionOffset = 2;

std::vector<std::string> VersionsOf(PulseReaderKind kind) {
  switch (kind) {
    case PulseReaderKind::Pulse78Qel: return {"v8.80"};
    case PulseReaderKind::PulseK0123M: return {"v8.07"};
    case PulseReaderKind::Pulse874: return {"v8.74"};
    case PulseReaderKind::Pulse870: return {"v8.70"};
    case PulseReaderKind::Pulse86: return {"v8.61", "v8.60"};
    case PulseReaderKind::Pulse865: return {"v8.65"};
  }
  return {};
}

int FileTypeOf(PulseReaderKind kind) {
  switch (kind) {
    case PulseReaderKind::Pulse78Qel: return kFilePulse880;
    case PulseReaderKind::PulseK0123M: return kFilePulseV807;
    case PulseReaderKind::Pulse874: return kFilePulse874;
    case PulseReaderKind::Pulse870: return kFilePulse870;
    case PulseReaderKind::Pulse86: return kFilePulse861;
    case PulseReaderKind::Pulse865: return kFilePulse865;
  }
  return kFileUnknown;
}

}  // namespace

PulseCompanionFacts ReadPulseCompanionFacts(const std::string& datPath) {
  PulseCompanionFacts facts;
  auto paths = FindPulseCompanions(datPath);
  if (!paths) return facts;
  BinaryFile pul, pgf;
  if (!pul.Open(paths->pul, BinaryFile::Mode::Read) || !pgf.Open(paths->pgf, BinaryFile::Mode::Read)) return facts;
  facts.present = true;

  unsigned char word[kPgfRootBytes];
  pgf.Seek(kPgfVersionOffset);
  // The word is loaded as little-endian whatever the file's order, so a big-endian 8 arrives as
  // 0x0800 (2048). CheckPulseVersion relies on this when it reverses the bytes.
  if (pgf.Read(word, sizeof word) == sizeof word) facts.pgfVersionWord = LoadLE<std::int16_t>(word);

  std::array<char, kRootBytes> root{};
  pul.Seek(kRootOffset);
  if (pul.Read(root.data(), root.size()) == root.size()) {
    const char* text = root.data() + kRootVersionOffset;
    // The text may fill the record without a NUL, so the search stops after the 446 bytes (448 -
    // 2) that remain.
    const std::size_t room = kRootBytes - kRootVersionOffset;
    facts.rootVersion = std::string(text, strnlen(text, room));
  }
  return facts;
}

PulseVersionCheck CheckPulseVersion(PulseReaderKind kind, const PulseCompanionFacts& facts) {
  PulseVersionCheck check;
  if (!facts.present || !facts.pgfVersionWord) return check;
  const std::int16_t stored = *facts.pgfVersionWord;
  const std::int16_t swapped = ReverseBytes(stored);

  // This reader refuses a stored 8 but takes an 8 in reversed order, while a stored 7 (swap 0) or
  // reversed 7 (swap 1) goes on to the root. Any other word also goes on, with swap 0, and the
  // text decides.
  if (kind == PulseReaderKind::PulseK0123M) {
    if (stored == 8) return check;
    check.swap = (swapped == 7 || swapped == 8) ? 1 : 0;
  } else {
    if (stored == 7) return check;
    if (stored != 8) {
      // For the other readers a 7 refuses in either byte order: 0x0700 sets swap and still returns
      // unaccepted, before the root is asked for.
      if (swapped == 7) {
        check.swap = 1;
        return check;
      }
      if (swapped == 8) check.swap = 1;
    }
  }
  check.rootNeeded = true;
  if (!facts.rootVersion) return check;
  for (const std::string& version : VersionsOf(kind))
    if (*facts.rootVersion == version) check.accepted = true;
  return check;
}

std::optional<PulseDetection> DetectPulse8Version(const PulseCompanionFacts& facts) {
  static constexpr PulseReaderKind kOrder[] = {
      PulseReaderKind::Pulse78Qel, PulseReaderKind::PulseK0123M, PulseReaderKind::Pulse874,
      PulseReaderKind::Pulse870,   PulseReaderKind::Pulse86,     PulseReaderKind::Pulse865,
  };
  bool shortRootSeen = false;
  for (PulseReaderKind kind : kOrder) {
    PulseVersionCheck check = CheckPulseVersion(kind, facts);
    if (check.accepted) return PulseDetection{FileTypeOf(kind), check.swap};
    // Only remembered here, since several readers can meet the same short root; the message after
    // the loop then appears once.
    if (check.rootNeeded && !facts.rootVersion) shortRootSeen = true;
  }
  if (shortRootSeen) MessageBoxText("could not read Root", "ERROR IN READING PUL FILE");
  return std::nullopt;
}
