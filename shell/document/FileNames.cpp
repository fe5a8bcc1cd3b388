/*
 * Derives file names by cutting a path at its last slash, extension dot and trailing digits; it
 * works on strings alone and never looks at the disk. ExtensionDot is the shared base: the other
 * functions that treat extensions rely on it to ignore dots in folder names.
 */
#include "shell/document/FileNames.h"

#include <cctype>
#include <cstdlib>

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::size_t ExtensionDot(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string::npos) return std::string::npos;
  // In "run.2/cell" the last dot comes before the slash, so it belongs to the folder and the file
  // has no extension.
  if (slash != std::string::npos && dot < slash) return std::string::npos;
  return dot;
}

std::string DerivedFileName(const std::string& path, bool saveAs) {
  const std::size_t dot = ExtensionDot(path);
  if (dot == std::string::npos) return path + ".dat";
  std::string extension = path.substr(dot + 1);
  // A bare trailing dot also lands here: "cell." becomes "cell.c".
  if (extension.size() <= 2) return path + "c";
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The letter is tested after upper-casing, so "dat" and "DAT" both give EAT. "pul" gives DUL on
  // Save and FUL on Save As.
  const char letter = extension[0] == 'D' ? 'E' : (saveAs ? 'F' : 'D');
  return path.substr(0, dot + 1) + letter + extension.substr(extension.size() - 2);
}

void SplitNumberedFileName(const std::string& path, std::string& base, std::string& digits,
                           std::string& extension) {
  const std::size_t dot = ExtensionDot(path);
  extension = dot == std::string::npos ? std::string() : path.substr(dot);
  base = dot == std::string::npos ? path : path.substr(0, dot);
  std::size_t start = base.size();
  // The digit scan stops at the file name, so "run7/12.dat" splits into "run7/", "12" and ".dat"
  // and the folder's 7 is left alone.
  const std::size_t nameStart = base.rfind('/') == std::string::npos ? 0 : base.rfind('/') + 1;
  while (start > nameStart && std::isdigit(static_cast<unsigned char>(base[start - 1]))) --start;
  digits = base.substr(start);
  base.resize(start);
}

std::string NeighbourFileName(const std::string& path, bool up) {
  std::string base, digits, extension;
  SplitNumberedFileName(path, base, digits, extension);
  if (digits.empty()) return base + "-1" + extension;
  // Only as many digits as a long long holds take part in the count; more
  // leading digits stay as they are.
  const std::size_t keep = digits.size() > 18 ? digits.size() - 18 : 0;
  // Digits beyond the last 18 move into the base unchanged; 18 digits plus or minus one always fit
  // a long long.
  base += digits.substr(0, keep);
  digits.erase(0, keep);
  const long long n = std::strtoll(digits.c_str(), nullptr, 10) + (up ? 1 : -1);
  std::string number = std::to_string(n < 0 ? -n : n);
  // Restores leading zeros: "010" counted down gives 9, padded back to "009". "99" counted up
  // gives "100" and needs none.
  if (number.size() < digits.size()) number.insert(0, digits.size() - number.size(), '0');
  // The sign is written apart from the padded magnitude, so "c000.dat" counted down becomes
  // "c-001.dat".
  return base + (n < 0 ? "-" : "") + number + extension;
}

std::string ExportFileName(const std::string& path, bool perSeries, int number, const std::string& extension) {
  const std::size_t dot = ExtensionDot(path);
  const std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
  return stem + (perSeries ? "-s" : "-e") + std::to_string(number) + "." + extension;
}
