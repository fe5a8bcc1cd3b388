// Settings files (".set"): one VudSettings record, little-endian, field by
// field, with no header and no version. The sequence is a fixed run (part A),
// the user-function text (int32 length, then the characters), a second fixed
// run (part B) ending with the number of user variables, that many counted
// variable texts, and a third fixed run (part C). Older program versions
// wrote shorter files that stop somewhere in this sequence; reading one keeps
// the fields it lacks.
#pragma once

#include <cstdint>

// Results of VudSettings::ReadFromFile.
enum SettingsFileResult : int {
  kSettingsComplete = 1,
  // The file ends before LastSelectedA (fewer than 420 bytes): not a
  // settings file; nothing changed.
  kSettingsTooShort = -1,
  // An older, shorter file: the fields it holds are loaded, the others kept.
  kSettingsOlderFile = -2,
  // A negative number of user variables, which no file holds: a damaged
  // file; nothing changed. (A text or a variable count that runs past the
  // end of the file is an older, shorter file.)
  kSettingsDamaged = -3,
};

// Results of SaveWithDialog and LoadWithDialog.
enum SettingsCommandResult : int {
  kSettingsCommandDone = 1,
  kSettingsCommandCancelled = -1,
  // The file could not be opened, written or read; the user was told and
  // nothing changed.
  kSettingsCommandFailed = 0,
};

namespace settings_file {

// Part A runs from the file's start to the user-function length.
inline constexpr std::uint64_t kUserFunctionOffset = 544;
// A file must reach past this offset (LastSelectedA) to be a settings file.
inline constexpr std::uint64_t kMinimumLength = 420;
// Part B, from the first byte after the user-function text through the
// variable count.
inline constexpr std::uint64_t kPartBLength = 3136;
inline constexpr std::uint64_t kVariableCountOffset = 3132;  // in part B
inline constexpr std::uint64_t kPartCLength = 4400;
// Bytes of a file with an empty user function and no variables.
inline constexpr std::uint64_t kFixedLength = kUserFunctionOffset + 4 + kPartBLength + kPartCLength;
static_assert(kFixedLength == 8084);

// The profile entry that remembers the last settings file.
inline constexpr const char* kProfileSection = "VudSettingsSection";
inline constexpr const char* kProfileItem = "VudSettingsItem";
inline constexpr const char* kFilter = "Set Files (*.set) |*.set| All Files (*.*) |*.*||";
inline constexpr const char* kExtension = "set";

}  // namespace settings_file
