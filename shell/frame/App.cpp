#include "shell/frame/App.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "core/numerics/RandomNumbers.h"
#include "core/util/BinaryFile.h"
#include "platform/Backend.h"
#include "platform/CommandState.h"
#include "platform/MessageBoxes.h"
#include "formats/abf/AbfLibrary.h"
#include "shell/models/ModelFrame.h"
#include "platform/Profile.h"
#include "platform/WindowFactory.h"
#include "resources/AvailableCommands.h"
#include "resources/CommandTable.h"
#include "shell/frame/DiagSet.h"
#include "shell/frame/MainFrame.h"
#include "shell/models/ModelWindowControls.h"
#include "shell/frame/PrintCommands.h"
#include "core/settings/SettingsHistory.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

namespace {

CVudApp* gApp = nullptr;

constexpr const char* kVersion = "0.1";
constexpr const char* kUntitledBase = "Vud";
constexpr const char* kRecentSection = "Recent File List";

// The name a window shows for a recording: its file name without folders.
std::string TitleOf(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

// Recordings are known by their full paths, so that the recent-file list
// works from any folder.
std::string FullPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.lexically_normal().string();
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  const bool same = std::filesystem::equivalent(a, b, error);
  return error ? a == b : same;
}

// A menu text shows '&' as the mnemonic mark, so a path's own '&' is doubled.
std::string MenuEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += '&';
    out += c;
  }
  return out;
}

// Puts the recent files where the list's placeholder item is, numbered
// from 1; without recent files the placeholder stays, greyed.
bool InsertRecentFiles(std::vector<platform::MenuItem>& items, const std::vector<std::string>& files) {
  for (auto at = items.begin(); at != items.end(); ++at) {
    if (!at->submenu.empty()) {
      if (InsertRecentFiles(at->submenu, files)) return true;
      continue;
    }
    if (at->id != app_command::kRecentFile) continue;
    if (files.empty()) {
      at->enabled = false;
      return true;
    }
    std::vector<platform::MenuItem> recent;
    for (std::size_t i = 0; i < files.size(); ++i)
      recent.push_back(platform::MenuItem::Command(app_command::kRecentFile + static_cast<int>(i),
                                                   "&" + std::to_string(i + 1) + " " + MenuEscaped(files[i])));
    at = items.erase(at);
    items.insert(at, recent.begin(), recent.end());
    return true;
  }
  return false;
}

std::vector<std::string> RecentFiles() {
  std::vector<std::string> files = platform::CurrentProfile().RecentFiles();
  if (files.size() > static_cast<std::size_t>(CVudApp::kRecentFiles)) files.resize(CVudApp::kRecentFiles);
  return files;
}

void RemoveRecentFile(const std::string& path) {
  platform::Profile& profile = platform::CurrentProfile();
  std::vector<std::string> files = profile.RecentFiles();
  for (std::size_t i = 0; i < files.size(); ++i) profile.RemoveKey(kRecentSection, "File" + std::to_string(i + 1));
  files.erase(std::remove(files.begin(), files.end(), path), files.end());
  for (auto at = files.rbegin(); at != files.rend(); ++at) profile.AddRecentFile(*at, CVudApp::kRecentFiles);
}

}  // namespace

CVudApp* TheApp() { return gApp; }

// ---------------------------------------------------------------- windows

CAboutDlg::CAboutDlg() : Dialog(kResourceId, "About vud") {
  AddStatic(0, std::string("vud Version ") + kVersion + ", " + __DATE__);
  AddStatic(0, "A workbench for patch-clamp recordings: whole-cell and single-channel currents, their fits, noise "
               "analysis and kinetic models.");
}

struct CVudApp::OpenDocument {
  std::unique_ptr<CVudDoc> doc;
  std::unique_ptr<Splitt> frame;
  bool closed = false;
};

// The window of the main frame: the frame's own commands, and the end of
// the program when it closes.
class CVudApp::MainFrameWindow : public platform::Window {
 public:
  explicit MainFrameWindow(CVudApp& app) : app_(app) {}

  bool OnCommand(int id) override {
    CMainFrame& mainFrame = *app_.GetMainFrame();
    if (mainFrame.OnCommand(id)) return true;
    switch (id) {
      case app_command::kGeneralSettings: RunGeneralSettings(mainFrame); return true;
      case app_command::kShowHideModelWindow: app_.OnShowHideModelWindow(); return true;
      case app_command::kToggleToolbar: app_.ToggleToolbar(); return true;
      default: return false;
    }
  }
  void OnSize(int width, int height) override { app_.GetMainFrame()->SetClientSize(width, height); }
  void OnDestroy() override { app_.MainWindowGone(); }

 private:
  CVudApp& app_;
};

// ---------------------------------------------------------------- life

CVudApp::CVudApp(Hooks hooks) : hooks_(std::move(hooks)), lock_(kAtomName) {
  firstInstance = lock_.AnotherInstanceRunning() ? 0 : 1;
  gApp = this;
}

CVudApp::~CVudApp() {
  shuttingDown_ = true;
  if (idleTimer_) platform::Current().StopTimer(idleTimer_);
  idleTimer_ = 0;
  resources::SetAvailabilitySource({});
  CVudView::SetMenuWindow(nullptr);
  Traces::mainWindow = nullptr;
  // The frames go first: their children still call their windows as they go.
  modelFrame_.reset();
  frame_.reset();
  documents_.clear();
  scratchFrame_.reset();
  if (gApp == this) gApp = nullptr;
}

bool CVudApp::InitInstance(const std::vector<std::string>& arguments) {
  // The main frame reads the last settings file as it is made.
  CMainFrame::Hooks frameHooks;
  frameHooks.openDocumentFile = [this](const std::string& path) { return OpenDocumentFile(path) != nullptr; };
  frameHooks.hasActiveChild = [this] { return GetActiveChildFrame() != nullptr; };
  frameHooks.redrawActiveChild = [this] {
    if (Splitt* child = GetActiveChildFrame()) child->RedrawPanes();
  };
  frameHooks.recomputeSelectionResults = [this] {
    if (Splitt* child = GetActiveChildFrame()) child->GetTreeView()->ComputeSelectionResults();
  };
  frameHooks.forwardButton = [this](int kind) {
    if (Splitt* child = GetActiveChildFrame()) child->GetMainView()->OnPaneButton(kind);
  };
  mainFrame_ = std::make_unique<CMainFrame>(std::move(frameHooks));
  mainFrame_->kineticModel = &model;

  platform::WindowFactory* windows = nullptr;
  try {
    windows = &platform::Current().Windows();
  } catch (const std::logic_error&) {
    return false;  // no window system to show anything on
  }
  mainWindow_ = std::make_unique<MainFrameWindow>(*this);
  frame_ = windows->CreateMdiFrame(*mainWindow_);
  if (!frame_) return false;
  frame_->SetTitle("vud");
  CVudView::SetMenuWindow(frame_.get());
  Traces::mainWindow = [this]() -> platform::FrameWindow* { return frame_.get(); };
  frame_->SetFallbackHandler([this](int id) { return OnCommand(id); });
  resources::SetAvailabilitySource([this](int id) { return IsCommandHandled(id); });
  RefreshCommandUi();
  const platform::Rect client = mainWindow_->GetClientRect();
  if (client.Width() > 0) mainFrame_->SetClientSize(client.Width(), client.Height());
  mainFrame_->OnActivate();
  if (hooks_.mainWindowCreated) hooks_.mainWindowCreated(*frame_);

  ModelFrame::Hooks modelHooks;
  // Closing the model window only hides it.
  modelHooks.close = [this] {
    if (modelWindowShown) OnShowHideModelWindow();
  };
  modelHooks.modelFileName = [this] { return modelFileName; };
  modelHooks.setModelFileName = [this](const std::string& path) {
    modelFileName = path;
    SaveModelFileName();
  };
  modelHooks.controls = ModelWindowControls();
  modelWindow_ = std::make_unique<ModelFrame>(model, std::move(modelHooks));
  modelFrame_ = windows->CreateFrame(*modelWindow_);
  if (!modelFrame_) {
    AlertBox("could not load model frame");
    return false;
  }
  modelWindow_->CreateClient(*modelFrame_);
  modelFrame_->Show(platform::ShowState::Hidden);

  // File types are registered by the desktop entry that `make install`
  // installs, not by the program at start.

  // "vud --print FILE": the recording goes to the default printer, without
  // a dialog, and the program ends without showing its window.
  if (!arguments.empty() && (arguments[0] == "--print" || arguments[0] == "-p")) {
    if (arguments.size() >= 2) return PrintAndQuit(arguments[1]);
    std::fprintf(stderr, "usage: vud [FILE] | vud --print FILE\n");
    return false;
  }

  // A recording that cannot be read has been reported by the document; the
  // program goes on with an empty main frame.
  Splitt* untitled = nullptr;
  if (arguments.empty()) {
    OnFileNew();
    untitled = GetActiveChildFrame();
  } else {
    OpenDocumentFile(arguments.front());
  }

  frame_->Show(platform::ShowState::Maximized);
  // The empty recording of a start without arguments is not wanted; a
  // recording that happens to be named like it stays.
  if (platform::MdiChild* child = untitled ? untitled->GetChildWindow() : nullptr) child->Close();

  InitNumerics();
  // Our own ABF library takes the vendor library's place; binding it is silent.
  LoadAbfDll(false);
  LoadLastModelFile();
  modelWindowShown = 0;
  OnIdle();
  return true;
}

// ---------------------------------------------------------------- documents

Splitt& CVudApp::AddChild(std::unique_ptr<CVudDoc> doc, const std::string& title) {
  auto entry = std::make_unique<OpenDocument>();
  entry->doc = std::move(doc);
  entry->frame = std::make_unique<Splitt>(*entry->doc, *mainFrame_);
  Splitt& splitt = *entry->frame;
  splitt.GetMainView()->SetMemoryManager(&memoryManager);
  splitt.hooks.setMenuCheck = [this](int id, bool checked) { SetMenuCheck(id, checked); };
  splitt.hooks.destroyed = [this, frame = &splitt] { DocumentClosed(frame); };
  documents_.push_back(std::move(entry));
  platform::MdiChild& child = frame_->CreateChild(splitt, title);
  child.Maximize();
  // The window's name follows Save As.
  splitt.GetDoc()->pathChanged = [&splitt](const std::string& path) {
    if (platform::MdiChild* shown = splitt.GetChildWindow()) shown->SetTitle(TitleOf(path));
  };
  // The panes show the document as it is now.
  splitt.GetDoc()->UpdateViews(nullptr);
  uiStale_ = true;
  ScheduleIdle();
  return splitt;
}

CVudDoc* CVudApp::OpenDocumentFile(const std::string& name) { return OpenRecording(name, true); }

CVudDoc* CVudApp::OpenRecording(const std::string& name, bool showFirstEntry) {
  if (!frame_ || !mainFrame_) return nullptr;
  const std::string path = FullPath(name);
  for (const auto& open : documents_) {
    if (open->closed || open->doc->GetPathName().empty() || !SameFile(open->doc->GetPathName(), path)) continue;
    if (platform::MdiChild* child = open->frame->GetChildWindow()) {
      child->Activate();
      child->Maximize();
    }
    return open->doc.get();
  }
  auto doc = std::make_unique<CVudDoc>();
  if (!doc->OnOpenDocument(path)) return nullptr;
  doc->SetPathName(path, true);
  CVudDoc* opened = doc.get();
  Splitt& frame = AddChild(std::move(doc), TitleOf(path));
  // The pane and the printed page open on a view that shows the trace.
  frame.ScaleToShowFirstEntry();
  // As a click on it would: the trace and the page of the first entry.
  if (showFirstEntry) frame.GetTreeView()->ShowFirstEntry();
  return opened;
}

bool CVudApp::PrintAndQuit(const std::string& path) {
  // The recording loads as in a normal start.
  InitNumerics();
  LoadAbfDll(false);
  Splitt* frame = OpenRecording(path, false) ? GetActiveChildFrame() : nullptr;
  if (!frame) {
    std::fprintf(stderr, "vud: %s was not printed: it could not be read.\n", path.c_str());
    return false;
  }
  const PrintOutcome outcome = PrintRecording(*frame);
  const std::string pdf = "\"" + outcome.pdfFile + "\"";
  switch (outcome.result) {
    case platform::PrintResult::Printed:
      if (outcome.pdfFile.empty()) std::printf("%s was sent to the printer.\n", path.c_str());
      else std::printf("No printer is installed. The pages were saved as the PDF file %s.\n", pdf.c_str());
      break;
    case platform::PrintResult::Failed:
      if (outcome.pdfFile.empty()) std::fprintf(stderr, "vud: the printer could not be opened.\n");
      else
        std::fprintf(stderr, "vud: no printer is installed, and the PDF file %s could not be written.\n", pdf.c_str());
      return false;
    default:
      std::fprintf(stderr, "vud: %s was not printed.\n", path.c_str());
      return false;
  }
  std::fflush(stdout);
  if (hooks_.quit) hooks_.quit();
  return true;
}

void CVudApp::OnFileNew() {
  if (!frame_ || !mainFrame_) return;
  auto doc = std::make_unique<CVudDoc>();
  doc->OnNewDocument();
  AddChild(std::move(doc), kUntitledBase + std::to_string(++untitledCount_));
  if (Splitt* child = GetActiveChildFrame()) child->GetMainView()->GetDocument().recording.header.converted = 0;
}

void CVudApp::DocumentClosed(Splitt* frame) {
  for (const auto& open : documents_)
    if (open->frame.get() == frame) open->closed = true;
  if (shuttingDown_) return;
  uiStale_ = true;
  ScheduleIdle();
}

void CVudApp::CollectClosedDocuments() {
  // The frame comes down before its document, which it is a view list of.
  for (auto& open : documents_) {
    if (!open->closed) continue;
    open->doc->pathChanged = nullptr;
    open->frame.reset();
  }
  documents_.erase(std::remove_if(documents_.begin(), documents_.end(), [](const auto& open) { return open->closed; }),
                   documents_.end());
}

Splitt* CVudApp::GetActiveChildFrame() const {
  platform::MdiChild* child = frame_ ? frame_->ActiveChild() : nullptr;
  if (!child) return nullptr;
  auto* splitt = dynamic_cast<Splitt*>(&child->Owner());
  for (const auto& open : documents_)
    if (!open->closed && open->frame.get() == splitt) return splitt;
  return nullptr;
}

std::vector<Splitt*> CVudApp::GetChildFrames() const {
  std::vector<Splitt*> frames;
  for (const auto& open : documents_)
    if (!open->closed) frames.push_back(open->frame.get());
  return frames;
}

// ---------------------------------------------------------------- commands

bool CVudApp::MainFrameHandles(int id) {
  using namespace main_frame_command;
  static constexpr int kIds[] = {kFileOpen,
                                 kOpenNext,
                                 kOpenPrevious,
                                 kOpenClampex55,
                                 settings_command::kUndo,
                                 settings_command::kRedo,
                                 app_command::kGeneralSettings,
                                 app_command::kShowHideModelWindow,
                                 app_command::kToggleToolbar};
  return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

bool CVudApp::ApplicationHandles(int id) const {
  if (id == app_command::kFileNew || id == app_command::kAbout || id == app_command::kExit ||
      id == app_command::kPrintSetup)
    return true;
  const int recent = static_cast<int>(RecentFiles().size());
  return id >= app_command::kRecentFile && id < app_command::kRecentFile + recent;
}

bool CVudApp::ChildCommandHandled(int id) {
  Splitt* frame = GetActiveChildFrame();
  if (!frame && mainFrame_) {
    if (!scratchFrame_) {
      scratchDoc_ = std::make_unique<CVudDoc>();
      scratchFrame_ = std::make_unique<Splitt>(*scratchDoc_, *mainFrame_);
    }
    frame = scratchFrame_.get();
  }
  return frame && frame->HandlesCommand(id);
}

bool CVudApp::IsCommandHandled(int id) {
  return ApplicationHandles(id) || MainFrameHandles(id) || ChildCommandHandled(id);
}

bool CVudApp::OnCommand(int id) {
  switch (id) {
    case app_command::kFileNew: OnFileNew(); return true;
    case app_command::kAbout: OnAppAbout(); return true;
    case app_command::kPrintSetup: platform::Current().PrintSetup(); return true;
    case app_command::kExit:
      if (frame_) frame_->Close();
      return true;
    default: break;
  }
  if (id >= app_command::kRecentFile && id < app_command::kRecentFile + kRecentFiles) {
    OpenRecentFile(id - app_command::kRecentFile);
    return true;
  }
  return false;
}

void CVudApp::OpenRecentFile(int index) {
  const std::vector<std::string> files = RecentFiles();
  if (index < 0 || index >= static_cast<int>(files.size())) return;
  const std::string path = files[static_cast<std::size_t>(index)];
  // A file that cannot be opened any more leaves the list.
  if (!OpenDocumentFile(path)) RemoveRecentFile(path);
  uiStale_ = true;
  ScheduleIdle();
}

void CVudApp::OnAppAbout() {
  CAboutDlg about;
  about.DoModal();
}

void CVudApp::OnShowHideModelWindow() {
  if (!frame_ || !modelFrame_) return;
  // The model window opens beside the main window, which stays as it is:
  // minimising it would take the recordings away until the model window
  // closes.
  modelWindowShown = modelWindowShown ? 0 : 1;
  modelFrame_->Show(modelWindowShown ? platform::ShowState::Normal : platform::ShowState::Hidden);
}

void CVudApp::ToggleToolbar() {
  if (frame_) frame_->ShowToolbar(!frame_->IsToolbarVisible());
}

void CVudApp::LoadLastModelFile() {
  const std::string name = platform::CurrentProfile().GetString(kModelFileSection, kModelFileItem, "");
  if (name.size() <= 3) return;
  std::error_code error;
  if (!std::filesystem::exists(name, error)) return;
  BinaryFile file;
  if (!file.Open(name, BinaryFile::Mode::Read)) return;
  if (!model.ReadFromFile(file)) return;
  modelFileName = name;
  if (modelWindow_) modelWindow_->ShowModelFile(name);
}

void CVudApp::SaveModelFileName() {
  platform::CurrentProfile().WriteString(kModelFileSection, kModelFileItem, modelFileName);
}

void CVudApp::MainWindowGone() {
  if (!shuttingDown_ && hooks_.quit) hooks_.quit();
}

// ---------------------------------------------------------------- menus and toolbar

platform::Menu CVudApp::BuildMenu(int resource, const std::function<bool(int)>& available) const {
  platform::Menu menu = resources::LoadMenu(resource, available);
  InsertRecentFiles(menu.items, RecentFiles());
  return menu;
}

void CVudApp::RefreshCommandUi() {
  if (!frame_) return;
  uiStale_ = false;
  const auto withoutChild = [this](int id) { return ApplicationHandles(id) || MainFrameHandles(id); };
  const auto withChild = [this](int id) { return IsCommandHandled(id); };
  frame_->SetMenu(BuildMenu(resources::kMainMenu, withoutChild));
  // The check marks the recording windows set stay on the rebuilt menu.
  platform::Menu documentMenu = BuildMenu(resources::kDocumentMenu, withChild);
  for (const auto& [id, checked] : menuChecks_) documentMenu.SetCheck(id, checked);
  if (mainFrame_) CVudView::CheckViewItems(documentMenu, mainFrame_->live.ViewType);
  frame_->SetDocumentMenu(documentMenu);
  // Keys reach the child frames only while one is open, so they may stay
  // enabled; the toolbar shows what works now.
  frame_->SetAccelerators(resources::LoadAccelerators(withChild));
  if (GetChildFrames().empty()) frame_->SetToolbar(resources::LoadToolbar(withoutChild));
  else frame_->SetToolbar(resources::LoadToolbar(withChild));
}

void CVudApp::SetMenuCheck(int id, bool checked) {
  menuChecks_[id] = checked;
  if (!frame_) return;
  frame_->GetMenu().SetCheck(id, checked);
  frame_->MenuChanged();
}

void CVudApp::ScheduleIdle() {
  if (idleTimer_ || shuttingDown_) return;
  idleTimer_ = platform::Current().StartTimer(0, [this] { OnIdle(); });
}

void CVudApp::OnIdle() {
  if (idleTimer_) platform::Current().StopTimer(idleTimer_);
  idleTimer_ = 0;
  // Inside a command, even one that only waits in a message box, a closed
  // recording may still be in use, and rebuilding the menus would delete the
  // one whose item is running: both wait until the command has returned.
  if (platform::CommandRunning()) {
    if (!idleWaiting_)
      platform::AfterCommands([this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired()) return;
        idleWaiting_ = false;
        OnIdle();
      });
    idleWaiting_ = true;
    return;
  }
  idleWaiting_ = false;
  CollectClosedDocuments();
  if (uiStale_) RefreshCommandUi();
}
