// Loading a file through the dispatch as the document does, with the
// messages it showed.
#pragma once

#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "formats/Dispatch.h"
#include "platform/scripted/ScriptedBackend.h"
#include "core/settings/VudSettings.h"

struct LoadedFile {
  LoadResult result;
  Recording recording;
  std::vector<platform::ShownMessage> messages;
};

inline LoadedFile LoadThroughDispatch(const std::string& path, const VudSettings& settings = VudSettings()) {
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  LoadedFile loaded;
  BinaryFile file;
  if (!file.Open(path, BinaryFile::Mode::Read)) return loaded;
  loaded.result = ReadRecordingFile(file, path, settings, loaded.recording);
  loaded.messages = ui.Messages();
  return loaded;
}

// Reading a file through the reader of `fileType` as the load path runs it
// for that type (kFileAbf the built-in reader, kFileNewAbf our ABF library),
// without detection.
inline LoadedFile LoadAs(const std::string& path, int fileType, const VudSettings& settings = VudSettings()) {
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  LoadedFile loaded;
  BinaryFile file;
  if (!file.Open(path, BinaryFile::Mode::Read)) return loaded;
  loaded.result = ReadRecordingFile(file, path, settings, loaded.recording, fileType);
  loaded.messages = ui.Messages();
  return loaded;
}

// The two readers of ABF 1 files, with the failure message of each.
struct AbfReader {
  const char* what;
  int fileType;
  const char* failure;
};

inline constexpr AbfReader kAbfReaders[] = {{"the built-in reader", kFileAbf, "Error reading ABF file"},
                                            {"our ABF library", kFileNewAbf, "Error reading new Abf file"}};

// The factor of the unit texts the oracle files use.
inline double OracleUnitFactor(const std::string& units) {
  if (units.empty()) return 1.0;
  switch (units[0]) {
    case 'p': return 1e-12;
    case 'n': return 1e-9;
    case 'm': return 1e-3;
    default: return 1.0;  // A, V, C, degC and no unit
  }
}

// The recording's unit text for a channel the oracle gives in `units`: volts
// whatever their prefix, amperes for currents and for every other unit.
inline std::string OracleUnitText(const std::string& units) {
  return !units.empty() && units.back() == 'V' ? "V" : "A";
}

#include "formats/RecordingDump.h"

inline std::string DumpRecordingOf(const LoadedFile& loaded) {
  return loaded.result.ok ? DumpRecording(loaded.recording) : "not read";
}
