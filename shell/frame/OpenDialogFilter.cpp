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

}  // namespace

std::string OpenDialogFilter(const std::string& lastPattern) {
  const std::string last = Lower(lastPattern);
  const std::size_t count = Families().size();
  std::vector<std::string> patterns;
  for (std::size_t i = 0; i < count; ++i) patterns.push_back(Patterns(i));
  // The first family (all recordings) keeps its place unless a single family has the pattern.
  std::size_t chosen = count;
  for (std::size_t i = 1; i < count && chosen == count; ++i)
    if (HasPattern(Lower(patterns[i]), last)) chosen = i;
  std::string first, rest;
  for (std::size_t i = 0; i < count; ++i)
    (i == chosen ? first : rest) += FilterEntry(Families()[i].text, patterns[i]);
  if (chosen == count && last != "*.*" && last.size() > 2 && last.rfind("*.", 0) == 0 &&
      !HasPattern(Lower(patterns[0]), last))
    first = FilterEntry("Files", lastPattern);
  return first + rest + FilterEntry("All files", "*.*") + "|";
}
