#include "shell/models/ModelFrame.h"

#include "core/util/BinaryFile.h"
#include "core/util/FileReplacement.h"
#include "models/model/Model.h"
#include "platform/Backend.h"
#include "platform/FileDialog.h"
#include "platform/MessageBoxes.h"
#include "resources/CommandTable.h"

namespace {

// The class library's caption of file errors.
constexpr const char* kFileErrorCaption = "Vud";

void FileError(const std::string& text) { MessageBoxText(text, kFileErrorCaption); }

// Saves through a FileReplacement, so that a failed save leaves the old
// model file as it was.
bool WriteModelFile(const Model& model, const std::string& path) {
  const int error = ReplaceFile(path, [&](BinaryFile& file) { model.WriteToFile(file); });
  if (error == 0) return true;
  FileError("Could not write the file " + path + ": " + FileErrorText(error) + ".");
  return false;
}

}  // namespace

ModelFrame::ModelFrame(Model& model, Hooks hooks)
    : model_(model),
      hooks_(std::move(hooks)),
      view_(std::make_unique<EditStates>(model, hooks_.controls)) {}

ModelFrame::~ModelFrame() = default;

std::string ModelFrame::ModelFileName() const { return hooks_.modelFileName ? hooks_.modelFileName() : ""; }

void ModelFrame::CreateClient(platform::SdiFrame& frame) {
  frame_ = &frame;
  // The model window's items are always enabled: its ids mean other
  // commands in the main menus.
  frame.SetMenu(resources::LoadMenu(kMenu, [](int) { return true; }));
  frame.SetContent(*view_);
  const std::string path = ModelFileName();
  frame.SetTitle(path.empty() ? "Model" : path);
}

bool ModelFrame::OnCommand(int id) {
  switch (id) {
    case model_window_command::kLoadModel: OnLoadModel(); return true;
    case model_window_command::kSaveModel: OnSaveModel(); return true;
    // The state editor, as the active view, has had the others first.
    default: return false;
  }
}

bool ModelFrame::OnClose() {
  if (hooks_.close) hooks_.close();
  return false;
}

void ModelFrame::ShowModelFile(const std::string& path) {
  if (frame_) frame_->SetTitle(path);
  view_->Invalidate(true);
}

void ModelFrame::OnLoadModel() {
  platform::FileDialogRequest request;
  request.open = true;
  request.fileName = ModelFileName();
  request.fileMustExist = true;
  const auto chosen = platform::Current().FileDialog(request);
  if (!chosen) return;
  BinaryFile file;
  if (!file.Open(*chosen, BinaryFile::Mode::Read)) {
    FileError("Could not open the file " + *chosen + ": " + FileErrorText(file.LastError()) + ".");
    return;
  }
  // A file the reader refuses has been reported by it; path and title stay.
  if (!model_.ReadFromFile(file)) return;
  if (hooks_.setModelFileName) hooks_.setModelFileName(*chosen);
  ShowModelFile(*chosen);
}

void ModelFrame::OnSaveModel() {
  platform::FileDialogRequest request;
  request.open = false;
  request.defaultExtension = "mod";
  request.fileName = ModelFileName();
  request.overwritePrompt = true;
  const auto chosen = platform::Current().FileDialog(request);
  if (!chosen) return;
  const std::string path = platform::ApplyDefaultExtension(*chosen, "mod");
  if (!WriteModelFile(model_, path)) return;
  if (hooks_.setModelFileName) hooks_.setModelFileName(path);
  if (frame_) frame_->SetTitle(path);
}
