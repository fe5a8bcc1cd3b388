// The state editor placed alone on the scripted screen (800 x 600), with
// the shell's entry fields and text window, for the editor tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "models/ModelTestSupport.h"
#include "shell/models/EditStates.h"
#include "models/model/Model.h"
#include "platform/InputQuery.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/models/ModelWindowControls.h"

namespace editortest {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// Gives each test a fresh model and view on a scripted backend. Answers are queued before a
// command runs, and the helpers turn the recorded dialogs and messages into plain string lists for
// comparison.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override { ui.Screen().Attach(view, {kWidth, kHeight}); }

  platform::RecordingCanvas Paint() {
    platform::RecordingCanvas canvas(kWidth, kHeight);
    view.OnPaint(canvas);
    return canvas;
  }
  void AddState(double x, double y, const std::string& label = "S") {
    model.AddState(MakeState("0", label, x, y));
  }
  void AnswerTexts(std::initializer_list<std::string> texts) {
    // Each text answers one prompt and confirms it with OK, in list order.
    for (const std::string& t : texts) ui.AnswerDialogOk({platform::DialogAction::Text(IODiag::kValueId, t)});
  }
  std::vector<std::string> Prompts() const {
    std::vector<std::string> prompts;
    for (const auto& d : ui.Dialogs())
      if (d.resourceId == IODiag::kResourceId) prompts.push_back(d.finalStates.at(IODiag::kPromptId).text);
    return prompts;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& m : ui.Messages()) texts.push_back(m.text);
    return texts;
  }

  platform::ScriptedBackend ui;
  // Members are built in this order and destroyed in reverse, so the backend is in place before
  // the view is created and until it is gone.
  platform::ScopedBackend guard{ui};
  Model model;
  EditStates view{model, ModelWindowControls()};
};

}  // namespace editortest
