#include "shell/fitting/PlatformFitLoopIo.h"

#include "core/settings/VudSettings.h"
#include "platform/Backend.h"
#include "platform/InputQuery.h"
#include "platform/Keys.h"
#include "platform/System.h"

FitLoopIo PlatformFitLoopIo(VudSettings& settings) {
  FitLoopIo io;
  io.settings = &settings;
  VudSettings* s = &settings;
  io.pollKey = [s] {
    if (!s->AllowKeyboardInput) return 0;
    platform::Current().ProcessEvents();
    return PollKey();
  };
  io.flushKeys = [] { FlushKeys(100); };
  io.stopPressed = [] { return platform::PollStop(); };
  io.showText = [](int x, int y, const std::string& text) { platform::Current().ShowMainWindowText(x, y, text); };
  io.askDouble = [](double& value, const std::string& prompt) { return InputQuery().AskDouble(value, prompt); };
  io.askInt = [](int& value, const std::string& prompt) { return InputQuery().AskInt(value, prompt); };
  return io;
}
