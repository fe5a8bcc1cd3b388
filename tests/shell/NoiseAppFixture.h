// The whole program on a recording a test builds: its file is written to a
// temporary folder and opened as the user would, every question is answered
// by the script.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "core/util/BinaryFile.h"
#include "platform/Controls.h"
#include "platform/InputQuery.h"
#include "platform/Profile.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/App.h"
#include "shell/frame/DiagCCC.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "support/TempDir.h"

namespace noiseapp {

using platform::DialogAction;

class NoiseAppTest : public ::testing::Test {
 protected:
  // Opens `rec` (saved as cell.dat) with the series selected.
  void Open(Recording rec) {
    platform::CurrentProfile().FromText("");
    path = dir.File("cell.dat");
    BinaryFile f;
    ASSERT_TRUE(f.Open(path, BinaryFile::Mode::Create));
    rec.WriteToFile(f);
    f.Close();
    ASSERT_TRUE(app.InitInstance({path}));
    ASSERT_NE(app.GetActiveChildFrame(), nullptr);
    SelectSeries(0);
    ui.ClearRecords();
  }
  void SelectSeries(int s) { Select(0, 1, s); }
  void SelectEntry(int e) { Select(1, 0, e); }
  void Select(int entry, int series, int index) {
    Doc().rootSelected = 0;
    Doc().entrySelected = entry;
    Doc().seriesSelected = series;
    Doc().selectedIndex = index;
  }

  // The tree item of `code` (series s: -s, entry e: e + 1) gets the caret
  // and becomes the document's selection, as a click does.
  void SelectInTree(int code) {
    Tree& tree = *Child().GetTreeView();
    platform::RecordingCanvas canvas;
    tree.OnPaint(canvas);
    platform::TreeControl& control = *tree.GetTreeCtrl();
    const platform::TreeItem item = Find(control, control.GetRootItem(), code);
    ASSERT_NE(item, 0) << code;
    control.SelectItem(item);
    tree.OnSelectionChanged(false, true);
    ui.ClearRecords();
  }
  static platform::TreeItem Find(platform::TreeControl& control, platform::TreeItem item, int code) {
    for (; item != 0; item = control.GetNextSiblingItem(item)) {
      if (control.GetItemData(item) == code) return item;
      if (platform::TreeItem found = Find(control, control.GetChildItem(item), code)) return found;
    }
    return 0;
  }

  Splitt& Child() { return *app.GetActiveChildFrame(); }
  CVudDoc& Doc() { return *Child().GetDoc(); }
  Recording& Rec() { return Doc().recording; }
  Traces& Pane() { return *Child().GetLowerView(); }
  CMainFrame& Main() { return *app.GetMainFrame(); }
  VudSettings& Live() { return Main().live; }
  void Run(int id) { ASSERT_TRUE(Child().OnCommand(id)); }
  std::vector<std::int32_t> Samples(int e) {
    const auto s = Rec().GetEntry(e).ChannelSamples(0);
    return {s.begin(), s.end()};
  }
  // The range dialog: the whole series.
  void AnswerWholeSeries() { ui.AnswerDialogOk({DialogAction::Check(DiagCCC::kUseAllId, true)}); }
  // The general input dialog.
  void Answer(const std::string& value) { ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, value)}); }
  void Answer(std::initializer_list<const char*> values) {
    for (const char* v : values) Answer(v);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : ui.Messages()) texts.push_back("[" + m.caption + "] " + m.text);
    return texts;
  }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  TempDir dir;
  std::string path;
  CVudApp app;
};

}  // namespace noiseapp
