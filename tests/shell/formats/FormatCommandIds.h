// The command ids of the File import and export items the tests run.
#pragma once

namespace format_command {
inline constexpr int kImportColumn = 34001;
inline constexpr int kImportColumns = 34002;
inline constexpr int kExport = 34005;
inline constexpr int kFetchex = 34006;
inline constexpr int kExportBinary = 34007;
inline constexpr int kLoadBinary = 34008;
inline constexpr int kExportNewBinary = 34009;
inline constexpr int kExportFloat = 34011;
}  // namespace format_command
