// The application: the start-up sequence, the main frame's window (with its
// menus, accelerators and toolbar) that hosts CMainFrame, the hidden model
// window, the opened recordings (each a CVudDoc shown in a Splitt child
// window, maximised), and the application's own commands: File New, About,
// Exit and the recent files. It also answers which commands have a handler,
// so that menus, keys and toolbar grey exactly the others.
//
//   CVudApp app;
//   if (!app.InitInstance({"recording.dat"})) return 1;
//   app.GetMainWnd()->TriggerCommand(57600);   // File New
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "models/model/Model.h"
#include "platform/MemMan.h"
#include "platform/Dialog.h"
#include "platform/Frames.h"
#include "platform/System.h"

class CMainFrame;
class CVudDoc;
class ModelFrame;
class Splitt;

namespace app_command {
inline constexpr int kFileNew = 57600;            // "&File/&New"
inline constexpr int kPrintSetup = 57606;         // "&File/P&rint Setup..."
inline constexpr int kRecentFile = 57616;         // the first item of the recent-file list
inline constexpr int kAbout = 57664;              // "&Help/&About vud..."
inline constexpr int kExit = 57665;               // "&File/E&xit"
inline constexpr int kGeneralSettings = 32771;    // "&Settings/&General\tCtrl+A"
inline constexpr int kToggleToolbar = 32980;      // "&View/Hide/Show Toolbar"
inline constexpr int kShowHideModelWindow = 33093;  // "&View/Show/Hide Model Window"
}  // namespace app_command

// Dialog 100 "About vud".
class CAboutDlg : public platform::Dialog {
 public:
  static constexpr int kResourceId = 100;
  CAboutDlg();
};

class CVudApp {
 public:
  static constexpr const char* kAtomName = "VudKalvor";
  static constexpr int kRecentFiles = 10;
  // The profile entry of the model file.
  static constexpr const char* kModelFileSection = "MODELFILESECTION";
  static constexpr const char* kModelFileItem = "MODELFILEITEM";

  // What the hosting program provides. Unset hooks do nothing.
  struct Hooks {
    // The main frame's window exists; called before any recording opens.
    std::function<void(platform::MdiFrame& frame)> mainWindowCreated;
    // The main frame's window has closed: the program should end.
    std::function<void()> quit;
  };

  explicit CVudApp(Hooks hooks = {});
  ~CVudApp();
  CVudApp(const CVudApp&) = delete;
  CVudApp& operator=(const CVudApp&) = delete;

  // The start-up: main frame, model window, the recording named first on
  // the command line (or none), the numerics tables, the last model file.
  // With "--print FILE" (or "-p FILE") the recording is printed directly
  // instead and the program ends.
  // False when the program cannot run (no window system); a recording that
  // fails to open has been reported and the program goes on without it.
  bool InitInstance(const std::vector<std::string>& arguments);

  // Opens a recording in a new maximised child window, its first entry
  // selected and drawn (or brings the window that shows it already to the
  // front). Null when it could not be read; the reason has been shown.
  CVudDoc* OpenDocumentFile(const std::string& path);
  // Prints the recording whole (PrintRecording: the default printer, or a
  // PDF file when there is none), says on standard output where the pages
  // went, and asks the program to end; false, with the reason on standard
  // error, when it could not be read or printed.
  bool PrintAndQuit(const std::string& path);
  // A new empty recording in a new maximised child window, titled "Vud<n>".
  void OnFileNew();
  void OnAppAbout();
  // Shows or hides the model window; the main frame stays as it is.
  void OnShowHideModelWindow();
  void ToggleToolbar();
  // Reads the model file named in the profile (its name longer than 3
  // characters) into the model; on success the name becomes the model file
  // name and the model window's title. A missing file changes nothing; an
  // unreadable one leaves the model as it was (the reader says why).
  void LoadLastModelFile();
  void SaveModelFileName();

  // The application's commands: the last stop of the command routing.
  bool OnCommand(int id);
  // Whether some handler takes the command with a recording window open:
  // the application, the main frame, or a child frame, its document or panes.
  bool IsCommandHandled(int id);
  // The work left for a quiet moment: frees the recordings whose windows
  // closed and brings the toolbar and the recent-file menus up to date.
  // The program runs it from a zero timer; tests call it.
  void OnIdle();

  std::string atomName = kAtomName;
  // 1 when no other instance was running at start.
  int firstInstance = 1;
  // The kinetic model of this run.
  Model model;
  std::string modelFileName;
  MemMan memoryManager;
  // 1 while the model window is shown.
  int modelWindowShown = 0;

  platform::MdiFrame* GetMainWnd() const { return frame_.get(); }
  CMainFrame* GetMainFrame() const { return mainFrame_.get(); }
  platform::SdiFrame* GetModelWindow() const { return modelFrame_.get(); }
  // The model window's own window: its commands and its state editor.
  ModelFrame* GetModelFrame() const { return modelWindow_.get(); }
  // The child frame of the active recording window, or null.
  Splitt* GetActiveChildFrame() const;
  // The open recording windows, oldest first.
  std::vector<Splitt*> GetChildFrames() const;

 private:
  class MainFrameWindow;
  struct OpenDocument;

  static bool MainFrameHandles(int id);
  bool ApplicationHandles(int id) const;
  bool ChildCommandHandled(int id);
  Splitt& AddChild(std::unique_ptr<CVudDoc> doc, const std::string& title);
  // OpenDocumentFile; a printed recording keeps its overview (no selection).
  CVudDoc* OpenRecording(const std::string& path, bool showFirstEntry);
  void DocumentClosed(Splitt* frame);
  void CollectClosedDocuments();
  void ScheduleIdle();
  void RefreshCommandUi();
  platform::Menu BuildMenu(int resource, const std::function<bool(int)>& available) const;
  void SetMenuCheck(int id, bool checked);
  void OpenRecentFile(int index);
  void MainWindowGone();

  Hooks hooks_;
  platform::InstanceLock lock_;
  std::unique_ptr<CMainFrame> mainFrame_;
  // Declared before the frames: a frame going down still calls its windows.
  std::vector<std::unique_ptr<OpenDocument>> documents_;
  // A recording window never shown, which answers what the panes handle
  // while no recording is open.
  std::unique_ptr<CVudDoc> scratchDoc_;
  std::unique_ptr<Splitt> scratchFrame_;
  std::unique_ptr<MainFrameWindow> mainWindow_;
  std::unique_ptr<ModelFrame> modelWindow_;
  std::unique_ptr<platform::MdiFrame> frame_;
  std::unique_ptr<platform::SdiFrame> modelFrame_;
  std::map<int, bool> menuChecks_;
  int untitledCount_ = 0;
  int idleTimer_ = 0;
  bool uiStale_ = false;
  bool shuttingDown_ = false;
  // OnIdle waits for a running command to return.
  bool idleWaiting_ = false;
  // Work that waits for a command ends silently once the application is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The one application object, from the end of its constructor to its
// destructor; null before and after.
CVudApp* TheApp();
