#include "shell/frame/StopButtonGuard.h"

#include "shell/frame/MainFrame.h"

StopButtonGuard::StopButtonGuard() : StopButtonGuard(TheMainFrame()) {}

StopButtonGuard::StopButtonGuard(CMainFrame* frame) : frame_(frame) {
  if (!frame_) return;
  frame_->StartStopThread();
  frame_->ClearStop();
}

StopButtonGuard::~StopButtonGuard() {
  if (frame_) frame_->EndStopThread();
}
