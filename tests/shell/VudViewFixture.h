// An analysis pane placed on the scripted screen, in a recording window of
// its own, with a small recording the tests fill.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/Profile.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

namespace viewtest {

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::CurrentProfile().FromText(""); }

  // One series of `entries` entries of `points` samples (sample i of entry
  // e is 1000 + i + 100 e), scale 1e-12 A, and the given segments.
  void MakeSeries(int entries, int points = 21, std::vector<StimSegment> segments = {}) {
    Recording& rec = doc.recording;
    rec.AllocTables(entries, 1);
    Series& ser = rec.GetSeries(0);
    ser.firstEntry = 0;
    ser.entryCount = entries;
    ser.Gain = 1e-12;
    ser.segments = std::move(segments);
    for (int e = 0; e < entries; ++e) {
      std::vector<std::int32_t> samples(static_cast<std::size_t>(points));
      for (int i = 0; i < points; ++i) samples[static_cast<std::size_t>(i)] = 1000 + i + 100 * e;
      rec.GetEntry(e).SetChannelData(0, samples);
      rec.GetEntry(e).SetChannelScale(0, 1e-12);
    }
  }
  void SelectSeries(int s) {
    doc.seriesSelected = 1;
    doc.entrySelected = 0;
    doc.selectedIndex = s;
  }
  void SelectEntry(int e) {
    doc.seriesSelected = 0;
    doc.entrySelected = 1;
    doc.selectedIndex = e;
  }

  // Places the pane alone on the screen with that client size.
  CVudView& Place(int width = 800, int height = 600) {
    width_ = width;
    height_ = height;
    ui.Screen().Attach(View(), {width, height});
    return View();
  }
  CVudView& View() { return *splitt.GetMainView(); }
  platform::RecordingCanvas Paint() {
    platform::RecordingCanvas canvas(width_, height_);
    View().OnPaint(canvas);
    return canvas;
  }
  template <typename T>
  T* Control(int id) {
    return ui.Screen().Find<T>(View(), id);
  }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  CMainFrame mainFrame;
  CVudDoc doc;
  Splitt splitt{doc, mainFrame};
  int width_ = 800;
  int height_ = 600;
};

}  // namespace viewtest
