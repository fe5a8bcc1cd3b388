/*
 * Ties each file type code to the function that reads it, a source-format code, the error text for
 * a failed read and a phrase for where the sample interval comes from. The rows are plain data:
 * nothing here opens a file or picks a row, so the caller has to match the type itself. Several
 * file types share a source code, kFileAbf and kFileNewAbf for one, so that code alone does not
 * lead back to a single row.
 */
#include "formats/ReaderTable.h"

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
  // The Pulse files' stimulus file (.pgf) gives the interval of each series.
  constexpr const char* kPulseInterval = "the sample interval of its stimulus file";
  // Static storage lets the returned span outlive the call; a plain local array would leave it
  // dangling. The fields are filled by position, so a new row must keep this order: the two texts,
  // if swapped, would still compile and put the interval phrase where the error text belongs.
  static const ReaderEntry table[] = {
      {kFileAtari, ReadAtariFile, kSourceAtari, "Error reading atari file", "the sample interval of its acquisitions"},
      {kFileMacPulse, ReadMacFile, kSourceHeka, "Error reading mac file", kPulseInterval},
      {kFilePclamp55, ReadPclamp55File, kSourcePClamp55, "Error reading Pclamp 5.5 file",
       "the sample interval of its header"},
      {kFilePulsed78, ReadPulsed78File, kSourceHeka, "Error reading PULSED VERSION 7/8 file", kPulseInterval},
      {kFileOwnAnalysis, ReadOwnAnalysisFile, kSourceOwnFile, "Error reading analysis file", "its series record"},
      {kFileClampan, ReadClampanFile, kSourceClampan, "Error reading Pclamp 5.5 file (clampan)",
       "the sample interval of its header"},
      {kFileDtr, ReadDtrFile, kSourceDtr, "Error reading DTR file", "the frequency and divisor of its header"},
      {kFileAbf, ReadAbfFile, kSourceAbf, "Error reading ABF file", "fADCSampleInterval, nADCNumChannels"},
      {kFilePulsePlusPlus, ReadPulsePlusPlusFile, kSourcePulsePlusPlus, "Error reading Pulse ++ ",
       "the sample interval of its header"},
      {kFileKoPulse, ReadKoPulseFile, kSourceLabFormat, "Error reading KoPulse file ",
       "the sample interval of its stimulation"},
      {kFilePulse861, ReadPulse861File, kSourceHeka, "Error reading Pulse 8.61 file ", kPulseInterval},
      {kFilePulse865, ReadPulse865File, kSourceHeka, "Error reading Pulse 8.65 file ", kPulseInterval},
      {kFilePulse874, ReadPulse874File, kSourceHeka, "Error reading Pulse 8.74 file ", kPulseInterval},
      {kFilePulseV807, ReadPulseV807File, kSourceHeka, "Error reading Pulse v8.07 file ", kPulseInterval},
      {kFileNewAbf, ReadNewAbfFile, kSourceAbf, "Error reading new Abf file ", "fADCSampleInterval"},
      {kFilePulse870, ReadPulse870File, kSourceHeka, "Error reading Pulse 8.70 file ", kPulseInterval},
      {kFilePatchMaster, ReadPatchMasterFile, kSourcePatchMaster, "Error reading Patchmaster file",
       "the sample interval of its stimulation in the .pgf part"},
      {kFilePulse880, ReadPulse880File, kSourceHeka, "Error reading Pulse 8.80 file ", kPulseInterval},
      {kFileAxograph, ReadAxographFile, kSourceAxograph, "Error reading Axograph file",
       "the increment of its time column"},
  };
  // The span takes its length from the array type, so a row added above is included with no count
  // to update.
  return table;
}
