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
  static const ReaderEntry table[] = {
      {kFileAtari, ReadAtariFile, kSourceAtari, "Error reading atari file"},
      {kFileMacPulse, ReadMacFile, kSourceHeka, "Error reading mac file"},
      {kFilePclamp55, ReadPclamp55File, kSourcePClamp55, "Error reading Pclamp 5.5 file"},
      {kFilePulsed78, ReadPulsed78File, kSourceHeka, "Error reading PULSED VERSION 7/8 file"},
      {kFileOwnAnalysis, ReadOwnAnalysisFile, kSourceOwnFile, "Error reading analysis file"},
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
      {kFileAxograph, ReadAxographFile, kSourceAxograph, "Error reading Axograph file"},
  };
  return table;
}
