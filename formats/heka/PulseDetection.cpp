#include "formats/heka/PulseDetection.h"

#include <memory>

#include "core/util/BinaryFile.h"
#include "core/util/ByteOrder.h"
#include "platform/MessageBoxes.h"
#include "formats/Dispatch.h"
#include "formats/FileTypes.h"
#include "formats/heka/PulseTreeReader.h"

namespace {

// Every version check reads the .pgf root and, all but the Mac-minded ones,
// the .pul root; when either is not in the files all six would fail with the
// same message. A short .pgf root is left to the companion step, a short
// .pul root is reported here, once.
// Why a Pulse file cannot be read when its companion is shorter than its root.
std::string CutShort(const char* what, const std::string& path) {
  return "its " + std::string(what) + " file " + QuotedFileName(path) + " is cut short";
}

void Tell(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
}

bool RootsPresent(const std::string& datPath, std::string* reason) {
  const std::string pulPath = PulseTreeReader::CompanionPath(datPath, "pul");
  const std::string pgfPath = PulseTreeReader::CompanionPath(datPath, "pgf");
  BinaryFile pul, pgf;
  if (pulPath.empty() || pgfPath.empty()) return false;
  if (!pul.Open(pulPath, BinaryFile::Mode::Read) || !pgf.Open(pgfPath, BinaryFile::Mode::Read)) return false;
  if (pgf.GetLength() < PulseTreeReader::kPgfRootPosition + 8) return false;
  if (pul.GetLength() < PulseTreeReader::kPulRootPosition + PulseTreeReader::kPulRootRead) {
    MessageBoxText("could not read Root", "ERROR IN READING PUL FILE");
    Tell(reason, CutShort("tree", pulPath));
    return false;
  }
  return true;
}

}  // namespace

int DetectPulse8File(const std::string& datPath, int& swap, std::string* reason) {
  if (!RootsPresent(datPath, reason)) return kFileUnknown;
  struct Check {
    std::unique_ptr<PulseTreeReader> reader;
    int code;
  };
  Check checks[] = {
      {std::make_unique<Pulse78Qel>(), kFilePulse880}, {std::make_unique<PulseK0123M>(), kFilePulseV807},
      {std::make_unique<Pulse874>(), kFilePulse874},   {std::make_unique<Pulse870>(), kFilePulse870},
      {std::make_unique<Pulse86>(), kFilePulse861},    {std::make_unique<Pulse865>(), kFilePulse865},
  };
  for (Check& check : checks) {
    int found = 0;
    if (check.reader->CheckVersion(datPath, &found) == 1) {
      swap = found;
      return check.code;
    }
  }
  return kFileUnknown;
}

bool DetectPulseCompanionFiles(const std::string& datPath, int& code, int& swap, std::string* reason) {
  const std::string pulPath = PulseTreeReader::CompanionPath(datPath, "pul");
  const std::string pgfPath = PulseTreeReader::CompanionPath(datPath, "pgf");
  BinaryFile pul, pgf;
  if (pulPath.empty() || pgfPath.empty()) return false;
  if (!pul.Open(pulPath, BinaryFile::Mode::Read) || !pgf.Open(pgfPath, BinaryFile::Mode::Read)) return false;
  code = kFileUnknown;
  unsigned char root[8];
  pgf.Seek(PulseTreeReader::kPgfRootPosition);
  if (pgf.Read(root, sizeof root) != sizeof root) {
    MessageBoxText("could not read stim root", "ERROR IN READING PGF FILE");
    Tell(reason, CutShort("stimulus", pgfPath));
    return true;
  }
  const std::int16_t stored = LoadLE<std::int16_t>(root);
  const std::int16_t exchanged = ReverseBytes(stored);
  for (auto [value, swapped] : {std::pair{stored, 0}, std::pair{exchanged, 1}}) {
    if (value == 7 || value == 8) {
      code = value == 7 ? kFileMacPulse : kFilePulsed78;
      swap = swapped;
      return true;
    }
  }
  return true;
}
