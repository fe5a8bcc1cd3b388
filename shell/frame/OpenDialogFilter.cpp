#include "shell/frame/OpenDialogFilter.h"

#include <cctype>
#include <iterator>
#include <vector>

#include "shell/document/FileNames.h"

namespace {

struct FileFamily {
  const char* text;
  std::vector<std::string> extensions;  // lower case, without the dot
};

// Most families share ".dat"; detection tells them apart by their content.
const std::vector<FileFamily>& Families() {
  static const std::vector<FileFamily> families = {
      {"Recordings", {"dat", "abf", "axgx", "axgd", "dtr"}},
      {"Vud analysis, HEKA Pulse and PatchMaster, pCLAMP 5.5, KoPulse and Atari files", {"dat"}},
      {"Axon ABF files", {"abf"}},
      {"AxoGraph X files", {"axgx", "axgd"}},
      {"DTR files", {"dtr"}},
  };
  return families;
}

// The families whose files the program also finds under their saved names:
// all recordings, and the own analysis files.
bool ListsSavedNames(std::size_t family) { return family <= 1; }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void AddPattern(std::vector<std::string>& patterns, const std::string& pattern) {
  for (const std::string& p : patterns)
    if (p == pattern) return;
  patterns.push_back(pattern);
}

// "*.EAT;*.eat;*.DBF;*.dbf;...": the extensions Save and Save As give a
// recording read from a file of these extensions.
std::vector<std::string> SavedPatterns(const std::vector<std::string>& extensions) {
  std::vector<std::string> patterns;
  for (const std::string& extension : extensions)
    for (const bool saveAs : {false, true}) {
      const std::string saved = DerivedFileName("x." + extension, saveAs);
      const std::string savedExtension = saved.substr(ExtensionDot(saved) + 1);
      AddPattern(patterns, "*." + savedExtension);
      AddPattern(patterns, "*." + Lower(savedExtension));
    }
  return patterns;
}

std::string Patterns(std::size_t family) {
  const FileFamily& f = Families()[family];
  std::vector<std::string> patterns;
  for (const std::string& extension : f.extensions) AddPattern(patterns, "*." + extension);
  if (ListsSavedNames(family))
    for (const std::string& saved : SavedPatterns(Families()[0].extensions)) AddPattern(patterns, saved);
  std::string text;
  for (const std::string& p : patterns) text += (text.empty() ? "" : ";") + p;
  return text;
}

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

// "*.abf" for a name "dir/cell.abf"; empty for "*.*", a name without an
// extension, or a pattern that is no "*.ext".
std::string ExtensionPattern(const std::string& pattern) {
  if (pattern.size() > 2 && pattern.rfind("*.", 0) == 0) return pattern == "*.*" ? std::string() : pattern;
  const std::size_t dot = ExtensionDot(pattern);
  if (dot == std::string::npos || dot + 1 == pattern.size() || pattern.find('*') != std::string::npos) return "";
  return "*" + pattern.substr(dot);
}

}  // namespace

std::string OpenDialogFilter(const std::string& lastPattern, const std::string& proposedName) {
  // The first entry lists both the kind opened or saved last and the file
  // the dialog proposes: a toolkit's dialog shows the file it was asked to
  // select whatever the filter, so a first filter without it would list a
  // file it does not name.
  std::vector<std::string> wanted;
  for (const std::string& pattern : {ExtensionPattern(lastPattern), ExtensionPattern(proposedName)})
    if (!pattern.empty()) AddPattern(wanted, pattern);
  const std::size_t count = Families().size();
  std::vector<std::string> patterns;
  for (std::size_t i = 0; i < count; ++i) patterns.push_back(Patterns(i));
  auto holdsAll = [&](std::size_t family) {
    for (const std::string& pattern : wanted)
      if (!HasPattern(Lower(patterns[family]), Lower(pattern))) return false;
    return true;
  };
  // A single family that lists them goes first; all recordings keep their
  // place when only they list them.
  std::size_t chosen = count;
  for (std::size_t i = 1; i < count && chosen == count && !wanted.empty(); ++i)
    if (holdsAll(i)) chosen = i;
  std::string first, rest;
  for (std::size_t i = 0; i < count; ++i)
    (i == chosen ? first : rest) += FilterEntry(Families()[i].text, patterns[i]);
  if (chosen == count && !wanted.empty() && !holdsAll(0)) {
    std::string own;
    for (const std::string& pattern : wanted) own += (own.empty() ? "" : ";") + pattern;
    first = FilterEntry("Files", own);
  }
  return first + rest + FilterEntry("All files", "*.*") + "|";
}
