// The command ids of the series fit: the child frame's menu items and the
// items of the series-fit page's point (169), general (183) and rectangle
// (230) menus.
#pragma once

namespace series_fit_command {
inline constexpr int kCopyUserFunction = 34048;   // "&Edit/rarely used/Copy User Function from Series Fit to settings"
inline constexpr int kSeriesFitSettings = 34056;  // "&Settings/Series Fit Settings\tCtrl+G"
inline constexpr int kSeriesFit = 34061;          // "&Analysis/Series Fit\tCtrl+F"
inline constexpr int kRedoSeriesFit = 34062;      // "&Analysis/Redo series fit\tCtrl+R"
inline constexpr int kHC4 = 34121;                // "&MoreAnalysis/rarely used/hC4"
inline constexpr int kCorrectSeriesFitForRs = 34180;  // "&Leak Subtraction/Correct series-fit for series resistance"

// Point menu (169).
inline constexpr int kCopyX = 33010;
inline constexpr int kCopyY = 33011;
inline constexpr int kCopyXY = 33014;
inline constexpr int kExcludePoint = 33068;
inline constexpr int kIncludePoint = 33069;
inline constexpr int kExcludeLeft = 33132;
inline constexpr int kExcludeRight = 33133;
inline constexpr int kExcludeAllPoints = 33070;
inline constexpr int kIncludeLeft = 33142;
inline constexpr int kIncludeRight = 33143;
inline constexpr int kIncludeAllPoints = 33071;
inline constexpr int kExcludeSpan = 33144;
inline constexpr int kIncludeSpan = 33145;
inline constexpr int kToggleHighlight = 33131;
// General menu (183).
inline constexpr int kCopyAllPoints = 33072;
inline constexpr int kCorrectForRs = 33090;
inline constexpr int kPastePoints = 33165;
inline constexpr int kCopyYValues = 33231;
inline constexpr int kIncludeAllInSeriesFit = 33242;
inline constexpr int kExcludeAllFromSeriesFit = 33243;
inline constexpr int kCopyFitLine = 33246;
inline constexpr int kCopyFitPoints = 33247;
inline constexpr int kCopyFitParams = 33255;
// Rectangle menu (230).
inline constexpr int kRectIncludeOnlyInside = 33237;
inline constexpr int kRectIncludeOnlyXBand = 33238;
inline constexpr int kRectExcludeInside = 33239;
inline constexpr int kRectExcludeXBand = 33240;
inline constexpr int kRectCancel = 33241;
}  // namespace series_fit_command
