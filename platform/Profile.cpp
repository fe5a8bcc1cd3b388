/*
 * Keeps sections of key and value texts in memory and mirrors them to an INI file. The constructor
 * parses the file through FromText; WriteString, RemoveKey and AddRecentFile change the sections
 * and then rewrite the whole file through Save and ToText. Reads are answered from memory, so
 * edits made to the file by others during the run are not seen, and the next successful save
 * overwrites them.
 */
#include "platform/Profile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "core/util/BinaryFile.h"
#include "core/util/FileReplacement.h"
#include "platform/FileDialog.h"
#include "platform/MessageBoxes.h"
#include "platform/System.h"

namespace platform {

namespace {

constexpr const char* kRecentSection = "Recent File List";

// Carriage returns are trimmed too, so a file with CRLF line ends reads the same.
std::string TrimText(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// Makes the parents of path, not path itself: /a/b/c.ini gives /a and /a/b. The results of mkdir
// are ignored because a folder may exist already; if one could not be made, writing the file fails
// later.
void MakeFolders(const std::string& path) {
  for (std::size_t i = 1; i < path.size(); ++i)
    if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0700);
}

Profile gProfile;

}  // namespace

Profile::Profile(std::string path) : path_(std::move(path)) {
  BinaryFile file;
  if (!file.Open(path_, BinaryFile::Mode::Read)) {
    // A missing profile is an empty one; anything else is worth a word.
    if (file.LastError() != ENOENT)
      AlertBox("Could not read the profile " + path_ + ": " + FileErrorText(file.LastError()));
    return;
  }
  std::string text(static_cast<std::size_t>(file.GetLength()), '\0');
  text.resize(file.Read(text.data(), text.size()));
  FromText(text);
}

void Profile::FromText(const std::string& text) {
  sections_.clear();
  std::istringstream in(text);
  std::string line, section;
  while (std::getline(in, line)) {
    line = TrimText(line);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      sections_[section];
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The split is at the first '=': "a = b=c" gives the key "a" and the value " b=c", with the
    // space after '=' kept. A repeated key takes the later value, and entries before any header go
    // into an unnamed section.
    sections_[section][TrimText(line.substr(0, eq))] = line.substr(eq + 1);
  }
}

std::string Profile::ToText() const {
  std::string out;
  for (const auto& [name, keys] : sections_) {
    out += "[" + name + "]\n";
    for (const auto& [key, value] : keys) out += key + "=" + value + "\n";
    out += "\n";
  }
  return out;
}

void Profile::Save() const {
  if (path_.empty()) return;
  MakeFolders(path_);
  const int error = ReplaceFile(path_, [this](BinaryFile& file) { file.Write(ToText()); });
  // Every change saves the profile: a failure is told once, not at each
  // change, until a save succeeds again.
  if (error == 0 || saveFailureShown_) {
    saveFailureShown_ = error != 0;
    return;
  }
  saveFailureShown_ = true;
  AlertBox("Could not save the profile " + path_ + ": " + FileErrorText(error) +
           ". Recent files and the other remembered choices were not saved.");
}

std::string Profile::GetString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) const {
  auto s = sections_.find(section);
  if (s == sections_.end()) return defaultValue;
  auto k = s->second.find(key);
  return k == s->second.end() ? defaultValue : k->second;
}

void Profile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  // Line breaks would split the entry; the profile keeps single-line texts.
  std::string clean;
  for (char c : value) clean += (c == '\n' || c == '\r') ? ' ' : c;
  sections_[section][key] = clean;
  Save();
}

int Profile::GetInt(const std::string& section, const std::string& key, int defaultValue) const {
  if (!Has(section, key)) return defaultValue;
  // The default serves only a missing key; a stored text that does not start with a number reads
  // as 0.
  return std::atoi(GetString(section, key).c_str());
}

void Profile::WriteInt(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

bool Profile::Has(const std::string& section, const std::string& key) const {
  auto s = sections_.find(section);
  return s != sections_.end() && s->second.count(key) > 0;
}

void Profile::RemoveKey(const std::string& section, const std::string& key) {
  auto s = sections_.find(section);
  if (s == sections_.end()) return;
  s->second.erase(key);
  Save();
}

std::vector<std::string> Profile::RecentFiles() const {
  std::vector<std::string> files;
  for (int i = 1;; ++i) {
    std::string key = "File" + std::to_string(i);
    // The first gap ends the list: with File1, File2 and File4 stored, two files come back.
    if (!Has(kRecentSection, key)) break;
    files.push_back(GetString(kRecentSection, key));
  }
  return files;
}

// Puts path first, drops its older entry and cuts the rest to fit capacity. With capacity 3, the
// list a, b, c becomes d, a, b after adding d, but b, a, c after adding b. The new path stays even
// with capacity 0.
void Profile::AddRecentFile(const std::string& path, int capacity) {
  std::vector<std::string> files = RecentFiles();
  std::vector<std::string> updated{path};
  for (const auto& f : files)
    if (f != path && static_cast<int>(updated.size()) < capacity) updated.push_back(f);
  // Erased first, since a shorter new list would otherwise leave old entries with higher numbers
  // behind.
  sections_.erase(kRecentSection);
  for (std::size_t i = 0; i < updated.size(); ++i)
    sections_[kRecentSection]["File" + std::to_string(i + 1)] = updated[i];
  Save();
}

Profile& CurrentProfile() { return gProfile; }

// References from CurrentProfile stay valid, but see the new contents.
void SetProfileFile(const std::string& path) { gProfile = Profile(path); }

std::string DefaultProfilePath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base = (xdg && *xdg) ? std::string(xdg) : HomeFolder() + "/.config";
  return base + "/vud/Vud.ini";
}

}  // namespace platform
