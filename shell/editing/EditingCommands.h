// Command ids of the structural editing commands (the child frame's menus
// and keys, and the editing items of the tree pane's right-click menu).
#pragma once

namespace editing_command {
inline constexpr int kCopy = 57634;                      // "&Edit/&Copy\tCtrl+C"
inline constexpr int kCut = 57635;                       // "&Edit/Cu&t\tCtrl+X"
inline constexpr int kPasteBefore = 57637;               // "&Edit/&Paste before\tCtrl+V"
inline constexpr int kPasteAfter = 34012;                // "&Edit/Paste &after\tCtrl+T"
inline constexpr int kMergeEntriesAfter = 34013;         // "&Edit/Merge entries after\tM"
inline constexpr int kExchange = 34014;                  // "&Edit/Exc&hange\tZ"
inline constexpr int kAverageOfSeries = 34015;           // "&Edit/Average Series"
inline constexpr int kMergeSeveralSeries = 34016;        // "&Edit/Merge several series'"
inline constexpr int kConcatenate = 34017;               // "&Edit/C&oncatenate\tF2"
inline constexpr int kCutEntryInPieces = 34018;          // "&Edit/Cut entry in pieces"
inline constexpr int kExtractRecords = 34019;            // "&Edit/E&xtraxt records"
inline constexpr int kPasteAsFit = 34020;                // "&Edit/Paste as fit\tF5"
inline constexpr int kPasteAsFitBetweenCursors = 34021;  // Ctrl+F5
inline constexpr int kDeletePiece = 34022;               // Ctrl+F8
inline constexpr int kExtractPiece = 34023;              // F9
inline constexpr int kReplacePiece = 34024;              // "&Edit/Replace piece between green cursors"
inline constexpr int kExtractSameNameSeries = 34039;     // F7
inline constexpr int kConcatenateSeries = 34049;         // "Edit 2/Concatenate series"
inline constexpr int kCopyPulseProtocol = 34050;         // "Edit 2/Copy pulse protocol"
inline constexpr int kPastePulseProtocol = 34051;        // "Edit 2/Paste Pulse Protocol"
inline constexpr int kChannelDelete = 34052;             // "Channel/Delete"
inline constexpr int kChannelPasteAsNew = 34053;         // "Channel/Paste as new channel"
inline constexpr int kRemoveChangedSelected = 34054;     // "Changed/Remove "changed" status of selected item"
inline constexpr int kRemoveChangedAll = 34055;          // "Changed/Remove "changed" status all items"
inline constexpr int kMergeForNoise = 34091;             // "&MoreAnalysis/Merge series (for noise)"
inline constexpr int kSwapDataFit = 34123;               // "Eve&n More Analysis/&Swap data-fit"
inline constexpr int kDeleteKey = 34216;                 // the Delete key
// Items of the tree pane's right-click menu.
inline constexpr int kMenuPasteAsFit = 33153;
inline constexpr int kMenuPasteAsFitBetweenCursors = 33154;
inline constexpr int kMenuExchange = 33157;
inline constexpr int kMenuDeletePiece = 33158;
inline constexpr int kMenuExtractPiece = 33159;
}  // namespace editing_command
