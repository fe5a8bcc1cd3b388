// The file open/save dialogs.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

struct FileDialogRequest {
  bool open = true;          // open dialog; false: save dialog
  std::string title;         // empty: the backend's default title
  std::string defaultExtension;  // without dot, appended when the name has none
  std::string fileName;      // initial name (may include a folder)
  std::string folder;        // initial folder; empty: the user's home folder
  // Filters in the class library's form: "Data files (*.dat)|*.dat|All files (*.*)|*.*||".
  std::string filter;
  bool overwritePrompt = true;   // save: ask before returning an existing file
  bool fileMustExist = true;     // open: refuse names that do not exist
};

// Splits a "text|pattern|text|pattern||" filter into (text, pattern) pairs.
std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string& filter);

// The text of the question a save dialog asks before replacing a file.
std::string OverwriteQuestion(const std::string& path);

// Adds the default extension when the file-name part has none.
std::string ApplyDefaultExtension(const std::string& path, const std::string& extension);

// The user's home folder.
std::string HomeFolder();

}  // namespace platform
