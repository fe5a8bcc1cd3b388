/*
 * Pairs StartStopThread with EndStopThread on one stored frame pointer; a null frame skips both,
 * and BeginPolling too.
 */
#include "shell/frame/StopButtonGuard.h"

#include "platform/Keys.h"
#include "shell/frame/MainFrame.h"

StopButtonGuard::StopButtonGuard() : StopButtonGuard(TheMainFrame()) {}

StopButtonGuard::StopButtonGuard(CMainFrame* frame) : frame_(frame) {
  if (!frame_) return;
  frame_->StartStopThread();
  BeginPolling();
}

StopButtonGuard::~StopButtonGuard() {
  if (frame_) frame_->EndStopThread();
}
