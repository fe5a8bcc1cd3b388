#include "formats/ReaderTable.h"

#include <cctype>
#include <iterator>

#include "core/recording/Recording.h"
#include "formats/OwnFileReader.h"
#include "formats/abf/BuiltInAbfReader.h"
#include "formats/abf/NewAbfReader.h"
#include "formats/atari/AtariFile.h"
#include "formats/axograph/AxographReader.h"
#include "formats/heka/PatchMasterReader.h"
#include "formats/heka/PulseDocumentReaders.h"
#include "formats/lab/KoPulseReader.h"
#include "formats/pclamp/ClampanFile.h"
#include "formats/pclamp/DtrFile.h"
#include "formats/pclamp/Pclamp55File.h"
#include "formats/pulsepp/PulsePlusPlusReader.h"

std::span<const ReaderEntry> ReaderTable() {
  static const ReaderEntry table[] = {
      {kFileAtari, ReadAtariFile, kSourceAtari, "Error reading atari file"},
      {kFileMacPulse, ReadMacFile, kSourceHeka, "Error reading mac file"},
      {kFilePclamp55, ReadPclamp55File, kSourcePClamp55, "Error reading Pclamp 5.5 file"},
      {kFilePulsed78, ReadPulsed78File, kSourceHeka, "Error reading PULSED VERSION 7/8 file"},
      {kFileOwnAnalysis, ReadOwnAnalysisFile, kSourceOwnFile, nullptr},
      {kFileClampan, ReadClampanFile, kSourceClampan, "Error reading Pclamp 5.5 file (clampan)"},
      {kFileDtr, ReadDtrFile, kSourceDtr, "Error reading DTR file"},
      {kFileAbf, ReadAbfFile, kSourceAbf, "Error reading ABF file"},
      {kFilePulsePlusPlus, ReadPulsePlusPlusFile, kSourcePulsePlusPlus, "Error reading Pulse ++ "},
      {kFileKoPulse, ReadKoPulseFile, kSourceLabFormat, "Error reading KoPulse file "},
      {kFilePulse861, ReadPulse861File, kSourceHeka, "Error reading Pulse 8.61 file "},
      {kFilePulse865, ReadPulse865File, kSourceHeka, "Error reading Pulse 8.65 file "},
      {kFilePulse874, ReadPulse874File, kSourceHeka, "Error reading Pulse 8.74 file "},
      {kFilePulseV807, ReadPulseV807File, kSourceHeka, "Error reading Pulse v8.07 file "},
      {kFileNewAbf, ReadNewAbfFile, kSourceAbf, "Error reading new Abf file "},
      {kFilePulse870, ReadPulse870File, kSourceHeka, "Error reading Pulse 8.70 file "},
      {kFilePatchMaster, ReadPatchMasterFile, kSourcePatchMaster, nullptr},
      {kFilePulse880, ReadPulse880File, kSourceHeka, "Error reading Pulse 8.80 file "},
      // The AxoGraph reader says itself, once, why a file cannot be read.
      {kFileAxograph, ReadAxographFile, kSourceAxograph, nullptr},
  };
  return table;
}

namespace {

struct FileFamily {
  const char* text;
  const char* patterns;
};

// Most families share ".dat"; detection tells them apart by their content.
constexpr FileFamily kFamilies[] = {
    {"Recordings", "*.dat;*.abf;*.axgx;*.axgd;*.dtr"},
    {"Vud analysis, HEKA Pulse and PatchMaster, pCLAMP 5.5, KoPulse and Atari files", "*.dat"},
    {"Axon ABF files", "*.abf"},
    {"AxoGraph X files", "*.axgx;*.axgd"},
    {"DTR files", "*.dtr"},
};

std::string FilterEntry(const std::string& text, const std::string& patterns) {
  return text + " (" + patterns + ")|" + patterns + "|";
}

bool HasPattern(const std::string& patterns, const std::string& pattern) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = patterns.find(';', start);
    if (patterns.compare(start, end == std::string::npos ? std::string::npos : end - start, pattern) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string OpenDialogFilter(const std::string& lastPattern) {
  const std::string last = Lower(lastPattern);
  std::string first, rest;
  // The first family (all recordings) keeps its place unless a single family has the pattern.
  const FileFamily* chosen = nullptr;
  for (std::size_t i = 1; i < std::size(kFamilies) && !chosen; ++i)
    if (HasPattern(kFamilies[i].patterns, last)) chosen = &kFamilies[i];
  for (const FileFamily& family : kFamilies)
    (&family == chosen ? first : rest) += FilterEntry(family.text, family.patterns);
  if (!chosen && last != "*.*" && last.size() > 2 && last.rfind("*.", 0) == 0 &&
      !HasPattern(kFamilies[0].patterns, last))
    first = FilterEntry("Files", lastPattern);
  return first + rest + FilterEntry("All files", "*.*") + "|";
}
