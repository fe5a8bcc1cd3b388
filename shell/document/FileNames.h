// Names derived from a recording's path: the name a converted recording is
// saved under, the neighbouring numbered file, export names. Paths use '/';
// an extension is looked for in the file-name part only, so a folder such
// as "run.2" never loses its dot.
#pragma once

#include <string>

// The folder part of a path (up to, not including, the last '/'); empty
// when the path has no '/'.
std::string FolderOf(const std::string& path);

// Position of the dot that starts the extension, or npos when the file-name
// part has none.
std::size_t ExtensionDot(const std::string& path);

// The name under which a converted recording is stored in the program's own
// format. Without an extension ".dat" is appended. Otherwise the extension is
// upper-cased; one of more than two characters gets a new first letter (E
// for an extension starting with D, else D on Save and F on Save As) and
// keeps its last two; a shorter one keeps the whole path and gets "c"
// appended. cell.pul -> cell.DUL, cell.dat -> cell.EAT, cell.ab -> cell.abc.
std::string DerivedFileName(const std::string& path, bool saveAs);

// Splits "dir/c007.dat" into base "dir/c", digits "007" and extension ".dat":
// the extension from the last dot of the file-name part, the digits the
// decimal digits that end the rest.
void SplitNumberedFileName(const std::string& path, std::string& base, std::string& digits,
                           std::string& extension);

// The file numbered one higher (up) or lower: the number keeps at least the
// width of its digits (c009.dat -> c010.dat, a9.dat -> a10.dat, c010.dat ->
// c009.dat); a name without a number gets "-1" (c.dat -> c-1.dat).
std::string NeighbourFileName(const std::string& path, bool up);

// Export names: the path without its extension, then "-s" or "-e" with the
// 1-based number, then "." and the extension (cell.dat -> cell-s2.txt).
std::string ExportFileName(const std::string& path, bool perSeries, int number, const std::string& extension);
