// The program's profile: sections of key=value texts, kept in an INI file
// (the recent files, the last settings and model files, the user-function
// history). Without a path the profile lives in memory only, as in tests.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace platform {

class Profile {
 public:
  Profile() = default;
  // Loads the INI file at path (a missing file is an empty profile; one that
  // cannot be read, or is no regular file, is reported and taken as empty);
  // every write is saved back to it, a failure reported once until a save
  // succeeds again.
  explicit Profile(std::string path);

  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& defaultValue = "") const;
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  int GetInt(const std::string& section, const std::string& key, int defaultValue) const;
  void WriteInt(const std::string& section, const std::string& key, int value);
  bool Has(const std::string& section, const std::string& key) const;
  void RemoveKey(const std::string& section, const std::string& key);

  // The recent-file list ("Recent File List", File1..FileN), newest first.
  std::vector<std::string> RecentFiles() const;
  void AddRecentFile(const std::string& path, int capacity = 10);

  const std::string& Path() const { return path_; }
  // The INI text of the whole profile.
  std::string ToText() const;
  void FromText(const std::string& text);

 private:
  void Save() const;
  std::string path_;
  mutable bool saveFailureShown_ = false;
  std::map<std::string, std::map<std::string, std::string>> sections_;
};

// The profile of this run; the application sets its file, tests leave it in memory.
Profile& CurrentProfile();
void SetProfileFile(const std::string& path);
// The default profile path: $XDG_CONFIG_HOME/vud/Vud.ini (or ~/.config/vud/Vud.ini).
std::string DefaultProfilePath();

}  // namespace platform
