/*
 * Prepares the texts and paths of file dialogs in separate functions that share no state.
 */
#include "platform/FileDialog.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {

std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : filter) {
    if (c == '|') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  std::vector<std::pair<std::string, std::string>> result;
  // Steps by pairs and drops an unpaired tail: "A|*.a||" gives "A", "*.a" and "", so the closing
  // bar adds no pair.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
    if (!parts[i].empty()) result.emplace_back(parts[i], parts[i + 1]);
  return result;
}

std::string OverwriteQuestion(const std::string& path) {
  return path + " already exists.\nDo you want to replace it?";
}

std::string ApplyDefaultExtension(const std::string& path, const std::string& extension) {
  if (extension.empty()) return path;
  std::size_t slash = path.find_last_of('/');
  // Searching from here keeps a dot in a folder from counting: "/v1.2/run" with "dat" becomes
  // "/v1.2/run.dat".
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (path.find('.', nameStart) != std::string::npos) return path;
  return path + "." + extension;
}

std::string HomeFolder() {
  // An empty HOME counts as unset, and the password database is asked instead.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace platform
