// The main frame: the program's central store beside being the frame of all
// recording windows. It owns the live settings record with its undo ring and
// quick slots, the trace clipboard, the copied pulse protocol, the history of
// user-function texts, the X table, the drawing work arrays and the state of
// the STOP window. It opens files (also the numbered neighbours of the last
// one) and draws traces for every pane.
//
// This is a plain class; the window that hosts it and the application plug
// in through Hooks. Every part of the program reaches the one main frame
// through TheMainFrame().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "core/numerics/FilterDispatch.h"
#include "core/recording/SpectrumRecord.h"
#include "editing/TraceClipboard.h"
#include "models/gating/GatingCell.h"
#include "models/markov/HiddenMarkov.h"
#include "platform/Canvas.h"
#include "core/settings/SettingsHistory.h"
#include "core/settings/VudSettings.h"
#include "core/util/ZeroedArray.h"

namespace main_frame_command {
inline constexpr int kFileOpen = 57601;       // "&File/&Open...\tCtrl+O"
inline constexpr int kOpenNext = 33064;       // "&File/Open next" (F8)
inline constexpr int kOpenPrevious = 33063;   // "&File/Open Previous" (Shift+F8)
inline constexpr int kOpenClampex55 = 33134;  // "&File/Rarely used/Open clampex 5.5. file"
}  // namespace main_frame_command

class CMainFrame {
 public:
  static constexpr int kInitialWorkSize = 16284;
  // Points per polyline call; longer traces are drawn in overlapping pieces.
  static constexpr int kPolylineChunk = 16000;
  static constexpr int kUserFunctionSlots = 100;
  // Open modes: File Open, and the Clampex 5.5 command (read as pCLAMP 5.5
  // without probing the file type).
  static constexpr int kOpenNormal = 0;
  static constexpr int kOpenClampex55Mode = 1;

  // What the application and the hosting window provide. Unset hooks do nothing.
  struct Hooks {
    // The application's OpenDocumentFile: true when a document opened.
    std::function<bool(const std::string& path)> openDocumentFile;
    // False while no child window is active.
    std::function<bool()> hasActiveChild;
    // Redraws the panes of the active child window.
    std::function<void()> redrawActiveChild;
    // Recomputes the per-entry results of the active child's tree selection.
    std::function<void()> recomputeSelectionResults;
    // A push-button click of kind 1 or 2 for the active analysis pane.
    std::function<void(int kind)> forwardButton;
  };

  // Builds the store, reads the settings file named in the profile
  // (silently), fills the undo ring and quick slots with the result, loads
  // the user-function history, and becomes TheMainFrame().
  CMainFrame();
  explicit CMainFrame(Hooks hooks);
  ~CMainFrame();
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  Hooks hooks;
  VudSettings live;
  // The gating cell of the run; settings files carry some of its values.
  GatingCell gatingCell;
  // The run's kinetic model (the application's; null until it is set).
  Model* kineticModel = nullptr;
  // The hidden-Markov engine of the run: its storage is kept between commands.
  HiddenMarkov hiddenMarkov;
  SettingsHistory history;
  TraceClipboard traceClipboard;
  // A copied pulse protocol: one entry, one series (its segments) after the
  // first activation.
  Recording pulseProtocol;
  SpectrumRecord spareSpectrum;
  std::vector<double> xTable;
  // Title of the current command; the record-range dialogs use it as caption.
  std::string commandTitle = "From ... to";
  int openMode = kOpenNormal;
  // The open dialog: filter pattern, folder, the path of the last
  // recording read (Open next and Open previous start from it), and the
  // file opened or saved last, which Open proposes in its folder.
  std::string fileFilter = "*.*";
  std::string currentPath;
  std::string initialDirectory;
  std::string lastFilePath;
  // The time constant (ms) that the fits with one fixed time constant hold,
  // as last answered to "Time constant to fix in milliseconds"; not saved.
  double scaleHundred = 100.0;
  // The leak series (1-based) last named to "Use a single step for
  // capacity subtraction"; not saved.
  int singleStepLeakSeries = 1;
  int firstLoad = 1;
  int firstActivation = 1;

  // --- frame life ---
  // The first activation prepares the pulse-protocol recording.
  void OnActivate();
  // Runs the frame's own commands (open, open next/previous, Clampex 5.5,
  // settings undo and redo); false for other ids.
  bool OnCommand(int commandId);
  void SetClientSize(int width, int height);

  // --- opening files ---
  bool OnFileOpen();
  bool OnOpenNext();
  bool OnOpenPrevious();
  bool OnOpenClampex55();
  // The open dialog with `name` proposed; on OK the chosen file is opened in
  // the given open mode, which is back to normal afterwards in every case.
  bool OpenWithDialog(const std::string& name, int mode);
  static std::string NeighbourFileName(const std::string& path, bool up);
  static std::string NextFileName(const std::string& path);
  static std::string PreviousFileName(const std::string& path);

  // --- settings ---
  int PushSettingsUndo() { return history.PushSettingsUndo(); }
  bool HasActiveChild() const;
  void RedrawActiveChild();
  // Only with "Update on change settings" on and a child active: the
  // selection's results again, and with `redraw` the panes.
  void RefreshAfterSettingsChange(bool redraw);
  void ForwardButton(int kind);

  // --- work arrays ---
  // Makes every work array hold at least n values. False (after a "Sorry"
  // box) when that much cannot be allocated; the arrays then stay as they
  // were and the calling command must stop.
  bool EnsureWorkArrays(int n);

  // The digital filter of the live settings (kind, order, "Max no. of
  // coeffs") on a trace; fc = cut-off in Hz times the sample interval in s.
  // The output may be the input.
  void FilterInts(double fc, const std::int32_t* in, std::int32_t* out, int n) const;
  void FilterDoubles(double fc, const double* in, double* out, int n) const;
  // The arrays start as untouched zero pages: a command that sizes them for
  // a long trace pays in memory only for what it writes.
  int workSize = 0;
  ZeroedArray<std::int32_t> FilteredTrace;
  ZeroedArray<std::int32_t> LeakTrace;
  ZeroedArray<double> DoubleFilteredTrace;
  ZeroedArray<double> DoubleLeakTrace;
  ZeroedArray<platform::Point> WorkPoints;

  // --- trace clipboard (see editing/TraceClipboard.h) ---
  TraceClipboard::Context ClipboardContext() const;
  void CopySeriesToClipboard(int series, Recording& source, bool markChanged);
  void CopyEntriesToClipboard(int first, int last, int series, Recording& source, bool markChanged);
  // Into the trace clipboard, or into `target` when given.
  void CopyEntryToClipboard(int entry, int series, Recording& source, bool markChanged, Recording* target = nullptr);
  void PasteSeriesBefore(int series, Recording& target) { traceClipboard.PasteSeriesBefore(series, target); }
  void PasteSeriesAfter(int series, Recording& target) { traceClipboard.PasteSeriesAfter(series, target); }
  // These three return why the clipboard's entries cannot join the series
  // (empty when they joined it).
  std::string PasteEntryBefore(int entry, int series, Recording& target) {
    return traceClipboard.PasteEntryBefore(entry, series, target, live.GetChannel());
  }
  std::string PasteEntryAfter(int entry, int series, Recording& target) {
    return traceClipboard.PasteEntryAfter(entry, series, target, live.GetChannel());
  }
  std::string MergeEntriesAfter(int entry, int series, Recording& target) {
    return traceClipboard.MergeEntriesAfter(entry, series, target, live.GetChannel());
  }
  void DeleteSeries(int series, Recording& recording) { ::DeleteSeries(series, recording); }
  void DeleteEntry(int entry, int series, Recording& recording) { ::DeleteEntry(entry, series, recording); }

  // --- series combination into the trace clipboard (see editing/SeriesCombination.h;
  // the messages are shown here). Series indices are 0-based. ---
  void AverageOfSeries(int first, int last, Recording& source);
  // Sets the paste reminder and redraws the active child after a merge.
  void MergeForNoise(int first, int last, int groupSize, Recording& source);
  void MergeSeveralSeries(int first, int last, Recording& source);
  void ExtractSameNameSeries(const std::string& name, Recording& source);

  // Recording helpers with the live settings' channel and defaults.
  void ClearAnalysisResults(Recording& recording) const;
  void ResetEntryChannels(Recording& recording, int entry, int channels, double scale) const;
  void ResetAllEntryChannels(Recording& recording, int channels, double scale) const;

  // --- user-function history: a ring of 100 texts, kept in the profile ---
  void AddUserFunction(const std::string& text);
  // The i-th oldest text; empty when i is not below the count.
  std::string GetUserFunction(int i) const;
  int GetUserFunctionCount() const { return userFunctionCount_; }
  void SaveUserFunctions() const;
  void LoadUserFunctions();
  // Adds the live settings' user function unless the history holds it
  // (case ignored), then saves the history. An empty text is not kept.
  void RememberUserFunction();

  // --- X table ---
  double GetXTableValue(int i) const;
  // The values with 10 significant digits, CR LF between them.
  std::string XTableToText() const;
  // An empty list leaves the table as it is.
  void SetXTableFromStrings(const std::vector<std::string>& lines);
  void SetXTable(const std::vector<double>& values);

  // --- drawing (device points, x ascending) ---
  // Lines, or per-pixel-column spans when there are more points than
  // columns, or dots when "Draw lines" is off.
  void DrawPolyline(const platform::Point* points, int n, platform::Canvas& dc) const;
  void DrawMinMaxColumns(const platform::Point* points, int n, platform::Canvas& dc) const;
  void DrawDots(const platform::Point* points, int n, platform::Canvas& dc) const;

  // --- STOP window and keys ---
  // Each long command starts and ends once (StopButtonGuard); the STOP
  // window (with ShowStopButton on) stays until the outermost one ends.
  void StartStopThread();
  // 1 when this end removed the STOP window.
  int EndStopThread();
  // The STOP button's pressed flag; 0 while no STOP window is shown.
  int StopPressed();
  bool StopWindowShown() const { return stopShown_; }
  // PollKey while AllowKeyboardInput is on, else 0.
  int PollKeys() const;

 private:
  void ShowStopWindow();
  void HideStopWindow();

  std::array<std::string, kUserFunctionSlots> userFunctions_;
  int userFunctionCount_ = 0;
  int userFunctionNext_ = 0;
  int userFunctionStart_ = 0;
  int clientWidth_ = 550;
  int clientHeight_ = 400;
  int longCommands_ = 0;
  bool stopShown_ = false;
};

// The one main frame, from the end of its constructor to its destructor;
// null before and after.
CMainFrame* TheMainFrame();

// The digital filter the settings choose (kind, Bessel order, "Max no. of
// coeffs"), as the filter routines and the filtered fits take it.
DigitalFilterSettings DigitalFilterOf(const VudSettings& settings);
