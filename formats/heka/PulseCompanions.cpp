/*
 * Finds the files that belong to a sample file by exchanging its three-character extension.
 * FindPulseCompanion first tries the two plain spellings directly and lists the folder only when
 * both fail. FindPulseCompanions calls it for each tree and gives a result only if both are found.
 */
#include "formats/heka/PulseCompanions.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool IsRegularFile(const fs::path& p) {
  // With an error code, a path that cannot be examined counts as no file instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool SameLetters(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<std::string> FindPulseCompanion(const std::string& datPath, const std::string& extension) {
  const fs::path path(datPath);
  const std::string name = path.filename().string();
  // "x.dat": a stem and a dot followed by exactly three characters.
  if (name.size() < 5 || name[name.size() - 4] != '.') return std::nullopt;
  // "cell.dat" gives "cell.", to which an extension is simply appended.
  const std::string stem = name.substr(0, name.size() - 3);  // with its dot
  const fs::path folder = path.parent_path();

  for (const std::string& ext : {extension, Upper(extension)}) {
    fs::path candidate = folder / (stem + ext);
    if (IsRegularFile(candidate)) return candidate.string();
  }
  // Mixed case: the folder's entries in name order, so the choice is stable.
  std::error_code ec;
  std::vector<std::string> matches;
  // A bare file name has an empty parent path, so "." is listed instead. An error ends the loop
  // without throwing, and matches found so far still count.
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // The equal length guarantees that the substr below is in range and three characters long.
    // Only the extension may differ in case; the stem must match exactly.
    if (entry.size() == name.size() && entry.compare(0, stem.size(), stem) == 0 &&
        SameLetters(entry.substr(stem.size()), extension) && IsRegularFile(it->path()))
      matches.push_back(entry);
  }
  if (matches.empty()) return std::nullopt;
  // Sorting compares character codes, so "x.PuL" is chosen before "x.Pul".
  std::sort(matches.begin(), matches.end());
  return (folder / matches.front()).string();
}

std::optional<PulseCompanionPaths> FindPulseCompanions(const std::string& datPath) {
  auto pul = FindPulseCompanion(datPath, "pul");
  if (!pul) return std::nullopt;
  auto pgf = FindPulseCompanion(datPath, "pgf");
  if (!pgf) return std::nullopt;
  return PulseCompanionPaths{*pul, *pgf};
}
