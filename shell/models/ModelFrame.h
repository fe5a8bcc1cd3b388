// The model window: a top-level frame with its own menu (194) around the
// state editor, in which the user draws, edits, loads and saves the one
// kinetic model of the run. It is made hidden at start-up and lives until
// the program ends; its close box only hides it (through the main frame's
// "Show/Hide Model Window"). Its title is the path of the model file last
// read or written, "Model" before that.
//
//   ModelFrame window(app.model, hooks);
//   auto frame = windows.CreateFrame(window);
//   window.CreateClient(*frame);            // the state editor inside it
//
// The application's model-file path and its profile entry, and what the
// close box does, come in through the hooks: this folder may not know the
// application.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/models/EditStates.h"
#include "platform/Frames.h"

class Model;

class ModelFrame : public platform::Window {
 public:
  static constexpr int kMenu = 194;

  struct Hooks {
    // The close box: the main frame's "Show/Hide Model Window".
    std::function<void()> close;
    // The application's model-file path (empty: none yet).
    std::function<std::string()> modelFileName;
    // A model file was read or written: the path becomes the application's
    // and goes into the profile.
    std::function<void(const std::string& path)> setModelFileName;
    // The entry fields and the text window of the state editor.
    EditorControlFactory controls;
  };

  ModelFrame(Model& model, Hooks hooks);
  ~ModelFrame() override;

  // Puts the state editor into the frame, loads the menu and shows the
  // model file's path (or "Model") as title. The frame stays as it is shown.
  void CreateClient(platform::SdiFrame& frame);

  bool OnCommand(int id) override;
  bool OnClose() override;

  void OnLoadModel();
  void OnSaveModel();
  // The title and the state editor after the model file changed.
  void ShowModelFile(const std::string& path);

  EditStates& GetView() { return *view_; }
  platform::SdiFrame* GetFrame() const { return frame_; }

 private:
  std::string ModelFileName() const;

  Model& model_;
  Hooks hooks_;
  std::unique_ptr<EditStates> view_;
  platform::SdiFrame* frame_ = nullptr;
};
