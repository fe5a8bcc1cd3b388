// A recording in a child frame of the scripted window system, for driving
// the editing commands by id as the menus and keys give them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Frames.h"
#include "platform/InputQuery.h"
#include "platform/Profile.h"
#include "platform/WindowFactory.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedBackend.h"
#include "resources/CommandTable.h"
#include "shell/editing/EditingCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

// Everything is public so that a table test can build one per case.
struct EditingFrame {
  class Owner : public platform::Window {};

  EditingFrame() {
    platform::CurrentProfile().FromText("");
    mainFrame = std::make_unique<CMainFrame>();
    mainFrame->OnActivate();
  }

  // Shows the recording in the child frame (once per test).
  void Open(Recording recording) {
    doc.recording = std::move(recording);
    frame = platform::Current().Windows().CreateMdiFrame(owner);
    splitt = std::make_unique<Splitt>(doc, *mainFrame);
    child = &frame->CreateChild(*splitt, "Vud1");
    // The menus and keys of a recording window, enabled where a handler exists.
    const auto handled = [this](int id) { return splitt->HandlesCommand(id); };
    frame->SetDocumentMenu(resources::LoadMenu(resources::kDocumentMenu, handled));
    frame->SetAccelerators(resources::LoadAccelerators(handled));
    tree = splitt->GetTreeView();
    platform::RecordingCanvas canvas;
    tree->OnPaint(canvas);
    control = ui.Screen().Find<platform::ScriptedTree>(*tree, tree_command::kTreeControl);
  }

  VudSettings& Live() { return mainFrame->live; }
  TraceClipboard& Clipboard() { return mainFrame->traceClipboard; }

  platform::TreeItem Item(int code) const { return Find(control->GetRootItem(), code); }
  platform::TreeItem Find(platform::TreeItem item, int code) const {
    for (; item != 0; item = control->GetNextSiblingItem(item)) {
      if (control->GetItemData(item) == code) return item;
      if (platform::TreeItem found = Find(control->GetChildItem(item), code)) return found;
    }
    return 0;
  }
  // The caret on the item of the code (root -99999, series i -i, entry k
  // k + 1), taken into the document's selection.
  void Select(int code) {
    control->SelectItem(Item(code));
    tree->OnSelectionChanged(false, true);
  }
  void SelectEntry(int entry) { Select(entry + 1); }
  void SelectSeries(int series) { Select(-series); }
  // The code of the caret item; 0 without one.
  int Caret() const {
    const platform::TreeItem caret = control->GetSelectedItem();
    return caret ? control->GetItemData(caret) : 0;
  }

  bool Command(int id) { return frame->TriggerCommand(id); }
  // The next input prompt is answered with the text.
  void Answer(const std::string& text) { ui.AnswerDialogOk({platform::DialogAction::Text(IODiag::kValueId, text)}); }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  std::unique_ptr<CMainFrame> mainFrame;
  CVudDoc doc;
  Owner owner;
  std::unique_ptr<platform::MdiFrame> frame;
  std::unique_ptr<Splitt> splitt;
  platform::MdiChild* child = nullptr;
  Tree* tree = nullptr;
  platform::ScriptedTree* control = nullptr;
};
