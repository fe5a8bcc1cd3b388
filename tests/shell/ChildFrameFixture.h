// A recording window of the scripted window system, for tests that run menu
// commands by id as the user does: the tree pane is painted (so that it has
// its items), every dialog, prompt and file name is answered by the script.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordingFixture.h"
#include "core/util/BinaryFile.h"
#include "platform/InputQuery.h"
#include "platform/Profile.h"
#include "platform/WindowFactory.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace frametest {

using platform::DialogAction;
using platform::ScriptedTree;
using platform::TreeItem;

class Owner : public platform::Window {};

// Series of the given sizes (fixture::MakeRecording, 20 samples per entry),
// saved as cell.dat in a temporary folder.
class ChildFrameTest : public ::testing::Test {
 protected:
  explicit ChildFrameTest(const std::vector<int>& seriesSizes) {
    platform::CurrentProfile().FromText("");
    mainFrame = std::make_unique<CMainFrame>();
    doc.recording = fixture::MakeRecording(seriesSizes);
    doc.SetPathName(dir.File("cell.dat"), false);
    frame = platform::Current().Windows().CreateMdiFrame(owner);
    splitt = std::make_unique<Splitt>(doc, *mainFrame);
    frame->CreateChild(*splitt, "Vud1");
    tree = splitt->GetTreeView();
    platform::RecordingCanvas canvas;
    tree->OnPaint(canvas);
    control = ui.Screen().Find<ScriptedTree>(*tree, tree_command::kTreeControl);
  }
  ~ChildFrameTest() override { BinaryFile::FailWritesAfter(-1); }

  VudSettings& Live() { return mainFrame->live; }
  TreeItem Item(int code) const { return Find(control->GetRootItem(), code); }
  TreeItem Find(TreeItem item, int code) const {
    for (; item != 0; item = control->GetNextSiblingItem(item)) {
      if (control->GetItemData(item) == code) return item;
      if (TreeItem found = Find(control->GetChildItem(item), code)) return found;
    }
    return 0;
  }
  // Selects a tree item (root -99999, series s as -s, entry k as k + 1) in
  // the tree and in the document.
  void Select(int code) {
    control->SelectItem(Item(code));
    tree->OnSelectionChanged(false, true);
    ui.ClearRecords();
  }
  bool Run(int id) { return splitt->OnCommand(id); }
  static DialogAction Value(const std::string& text) { return DialogAction::Text(IODiag::kValueId, text); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : ui.Messages()) texts.push_back(m.text);
    return texts;
  }

  TempDir dir;
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  std::unique_ptr<CMainFrame> mainFrame;
  CVudDoc doc;
  Owner owner;
  std::unique_ptr<platform::MdiFrame> frame;
  std::unique_ptr<Splitt> splitt;
  Tree* tree = nullptr;
  ScriptedTree* control = nullptr;
};

}  // namespace frametest
