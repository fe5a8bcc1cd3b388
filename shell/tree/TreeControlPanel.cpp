// The control panel below the tree: zoom scroll bar and slider, channel
// selector, Show leak, relevant-segment buttons, number of components,
// filter frequency and the data-to-paste indicator.
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/WaitCursor.h"
#include "platform/Backend.h"
#include "platform/WindowFactory.h"
#include "shell/frame/GenericControls.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/TreePictures.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

using platform::Rect;

// Where the panel's controls sit, for a tree area of height h and a pane
// of that client width.
struct PanelLayout {
  Rect tree;
  Rect scrollBar;
  Rect slider;
  Rect componentField;
  Rect componentSpin;
  Rect frequency;
  Rect channelUp;
  Rect channel;
  Rect channelDown;
  Rect showLeak;
  Rect channelLabel;
  Rect indicator;
  std::array<Rect, Tree::kRelevantSegmentButtons> relevantSegment;
};

// Every rectangle below the tree is an offset from h, so the panel moves as one block when the
// tree's height changes; clientWidth affects only the segment buttons. Creation, moving and
// refreshing all go through this function and therefore agree on the places.
PanelLayout LayoutFor(int h, int clientWidth) {
  PanelLayout l;
  l.tree = {10, 1, 160, h - 1};
  l.scrollBar = {10, h + 4, 130, h + 19};
  l.slider = {10, h + 24, 130, h + 64};
  // The spin box sits at the right edge of its field, as a buddy aligned
  // right does, leaving room for the frequency field.
  l.componentField = {10, h + 218, 44, h + 243};
  l.componentSpin = {44, h + 218, 60, h + 243};
  l.frequency = {70, h + 218, 150, h + 243};
  l.channelUp = {5, h + 67, 25, h + 87};
  l.channel = {26, h + 67, 56, h + 87};
  l.channelDown = {57, h + 67, 77, h + 87};
  l.showLeak = {79, h + 67, 164, h + 87};
  l.channelLabel = {5, h + 87, 77, h + 107};
  l.indicator = {40, h + 246, 80, h + 296};
  // A quarter of the pane for each of three columns, and at least 1 pixel so that a very narrow
  // pane gives no empty button. A width of 200 gives w = 50 and columns at 2, 54 and 106.
  const int w = std::max(clientWidth / 4, 1);
  for (int i = 0; i < Tree::kRelevantSegmentButtons; ++i) {
    // Three buttons to a row: button 4 lands in row 1, column 1, with its top at h + 148.
    const int row = i / 3;
    const int column = i % 3;
    const int left = 2 + column * (w + 2);
    l.relevantSegment[static_cast<std::size_t>(i)] = {left, h + 123 + 25 * row, left + w, h + 143 + 25 * row};
  }
  return l;
}

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

// Null stands both for an index out of range and for a button not created yet. The loops below
// test the pointer, so they can run before CreatePaneControls.
RelSegButton* Tree::GetRelevantSegmentButton(int i) const {
  return i >= 0 && i < kRelevantSegmentButtons ? relevantSegment_[static_cast<std::size_t>(i)].get() : nullptr;
}

void Tree::CreateZoomAndComponentControls() {
  using namespace tree_command;
  auto& windows = platform::Current().Windows();
  const PanelLayout l = LayoutFor(treeHeight_, GetClientRect().Width());
  CMainFrame& mainFrame = GetMainFrame();

  // The handlers capture this, so the controls must not outlive the Tree that owns them.
  zoomScroll_ = windows.CreateScrollBar(*this, kZoomScrollBar, l.scrollBar, false);
  zoomScroll_->SetScrollRange(0, 100);
  zoomScroll_->onScroll = [this](int code, int position) {
    platform::WaitCursor wait;
    OnZoomScroll(code, position);
  };

  zoomSlider_ = windows.CreateSlider(*this, kZoomSlider, l.slider, false);
  zoomSlider_->SetRange(0, 100);
  zoomSlider_->SetPageSize(1);
  // 100 stands for the whole recording, the slider's position being the visible width in percent.
  zoomSlider_->SetPos(100);
  // The position passed along is dropped because OnZoomSlider reads it from the slider itself.
  zoomSlider_->onScroll = [this](int code, int) { OnZoomSlider(code); };

  componentField_ = std::make_unique<NumberOfComponentsEdit>(mainFrame, kComponentField, l.componentField, *this);
  // The field has to exist before this line, since the spin box takes the field's control as its
  // buddy.
  componentSpin_ = windows.CreateSpin(*this, kComponentSpin, l.componentSpin, &componentField_->Control());
  componentSpin_->SetRange(1, 12);
  componentSpin_->SetPos(Live().NumberOfComponents);
  componentSpin_->onChange = [this](int) { componentField_->OnSpin(); };

  frequencyField_ = std::make_unique<FreqEditBox>(mainFrame, kFrequencyField, l.frequency, *this);
  frequencyField_->Show();
}

void Tree::CreatePaneControls() {
  using namespace tree_command;
  auto& windows = platform::Current().Windows();
  const PanelLayout l = LayoutFor(treeHeight_, GetClientRect().Width());
  CMainFrame& mainFrame = GetMainFrame();

  for (int i = 0; i < kRelevantSegmentButtons; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    // Two constants share a name here: the qualified one is the command id, the other the segment
    // number that goes into the caption and that RefreshPaneControls compares with
    // RelevantSegment.
    relevantSegment_[at] = std::make_unique<RelSegButton>(mainFrame, kFirstRelevantSegment + i,
                                                          tree_command::kFirstRelevantSegment + i,
                                                          std::to_string(kFirstRelevantSegment + i),
                                                          l.relevantSegment[at], *this, i == 0);
    relevantSegment_[at]->Control().Show(false);
  }
  dataToPaste_ = std::make_unique<ColorButton>(kDataToPaste, tree_pictures::kDataToPasteBitmap,
                                               tree_pictures::kDataToPasteBitmap, l.indicator, *this);
  channelUp_ = std::make_unique<VudButton>(kChannelUp, VudButton::kPushButton, false, "^", l.channelUp, *this);
  channelField_ = std::make_unique<Text>(*this, kChannelField, Live().GetChannel(), 0, 1000, true, l.channel);
  channelField_->name = "channel";
  channelField_->onKillFocus = [this] {
    // A refused text leaves the channel as it was, without an undo step.
    if (channelField_->Commit()) SetChannel(channelField_->GetIntValue());
    // Shows the channel really in use, since SetChannel may have cut the number: 9 becomes 3 for
    // an entry with four channels.
    channelField_->SetInt(Live().GetChannel());
  };
  channelDown_ = std::make_unique<VudButton>(kChannelDown, VudButton::kPushButton, false, "v", l.channelDown, *this);
  channelLabel_ = std::make_unique<Text>(*this, kChannelLabel, "channel", false, l.channelLabel);
  showLeak_ = windows.CreateButton(*this, kShowLeak, l.showLeak, platform::ButtonKind::Check, "Show leak");
  ShowDataToPasteIndicator();
}

// Each control is tested because a size message can arrive before the controls are created. The
// two channel buttons need a second test, as their Control() returns a pointer.
void Tree::PositionPaneControls() {
  const PanelLayout l = LayoutFor(treeHeight_, GetClientRect().Width());
  if (tree_) tree_->MoveWindow(l.tree);
  if (zoomScroll_) zoomScroll_->MoveWindow(l.scrollBar);
  if (zoomSlider_) zoomSlider_->MoveWindow(l.slider);
  if (componentField_) componentField_->Control().MoveWindow(l.componentField);
  if (componentSpin_) componentSpin_->MoveWindow(l.componentSpin);
  if (frequencyField_) frequencyField_->Control().MoveWindow(l.frequency);
  if (channelUp_ && channelUp_->Control()) channelUp_->Control()->MoveWindow(l.channelUp);
  if (channelField_) channelField_->Control().MoveWindow(l.channel);
  if (channelDown_ && channelDown_->Control()) channelDown_->Control()->MoveWindow(l.channelDown);
  if (showLeak_) showLeak_->MoveWindow(l.showLeak);
  if (channelLabel_) channelLabel_->Control().MoveWindow(l.channelLabel);
  if (dataToPaste_) dataToPaste_->Control().MoveWindow(l.indicator);
  for (int i = 0; i < kRelevantSegmentButtons; ++i)
    if (auto* button = GetRelevantSegmentButton(i))
      button->Control().MoveWindow(l.relevantSegment[static_cast<std::size_t>(i)]);
}

// Covers the panel only: focus in the tree itself does not count. Controls not created yet enter
// the list as null and are skipped.
bool Tree::PanelHasFocus() const {
  const platform::Control* controls[] = {
      zoomScroll_.get(),
      zoomSlider_.get(),
      componentSpin_.get(),
      showLeak_.get(),
      componentField_ ? &componentField_->Control() : nullptr,
      frequencyField_ ? &frequencyField_->Control() : nullptr,
      channelField_ ? &channelField_->Control() : nullptr,
      channelLabel_ ? &channelLabel_->Control() : nullptr,
      channelUp_ ? channelUp_->Control() : nullptr,
      channelDown_ ? channelDown_->Control() : nullptr,
      dataToPaste_ ? &dataToPaste_->Control() : nullptr,
  };
  for (const platform::Control* control : controls)
    if (control && control->HasFocus()) return true;
  for (int i = 0; i < kRelevantSegmentButtons; ++i)
    if (auto* button = GetRelevantSegmentButton(i); button && button->Control().HasFocus()) return true;
  return false;
}

void Tree::OnSize(int, int height) {
  // The tree takes what the panel leaves, within 100..500 pixels.
  treeHeight_ = std::clamp(height - 300, 100, 500);
  PositionPaneControls();
  Invalidate();
}

void Tree::ShowDataToPasteIndicator() {
  if (!dataToPaste_) return;
  dataToPaste_->Control().Show(GetMainFrame().traceClipboard.pasteReminder != 0);
}

// The refreshes run at every drawing of the pane, which a window system may
// do while the user types into one of its fields: a field with the focus
// keeps what is being typed, and controls are only touched when they show
// something else (touching them repaints the pane again).

void Tree::RefreshComponentControls() {
  const VudSettings& live = Live();
  // componentField_ is used without a test because it is created before componentSpin_, so a spin
  // box implies a field.
  if (componentSpin_ && componentSpin_->IsVisible() && !componentField_->Control().HasFocus() &&
      componentField_->Control().GetText() != std::to_string(live.NumberOfComponents))
    componentSpin_->SetPos(live.NumberOfComponents);
  if (frequencyField_ && frequencyField_->Control().IsVisible() && !frequencyField_->Control().HasFocus())
    frequencyField_->Show();
}

void Tree::RefreshPaneControls() {
  const VudSettings& live = Live();
  for (int i = 0; i < kRelevantSegmentButtons; ++i)
    if (auto* button = GetRelevantSegmentButton(i)) {
      // At most one button matches; a relevant segment beyond the last button leaves them all
      // unchecked.
      const bool checked = kFirstRelevantSegment + i == live.RelevantSegment;
      if (button->Control().GetCheck() != checked) button->Control().SetCheck(checked);
    }
  RefreshComponentControls();
  if (dataToPaste_) {
    const Rect place = LayoutFor(treeHeight_, GetClientRect().Width()).indicator;
    if (dataToPaste_->Control().GetRect() != place) dataToPaste_->Control().MoveWindow(place);
  }
  if (channelField_ && !channelField_->Control().HasFocus() &&
      channelField_->Control().GetText() != std::to_string(live.GetChannel()))
    channelField_->SetInt(live.GetChannel());
  if (showLeak_ && showLeak_->GetCheck() != (live.ShowLeak != 0)) showLeak_->SetCheck(live.ShowLeak != 0);
}

// The upper limit comes from the selected entry, or from the first entry of the selected series.
// With the root or nothing selected only the lower limit of 0 applies. An undo step is pushed only
// if the settings report that they took the channel.
void Tree::SetChannel(int channel) {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  GetSelection(index, isEntry, isSeries, isRoot);
  const Recording& rec = GetDocument().recording;
  if (isEntry && index < rec.GetEntryCount()) {
    channel = std::min(channel, rec.GetEntry(index).GetChannelCount() - 1);
  } else if (isSeries && index < rec.GetSeriesCount()) {
    const int first = rec.GetSeries(index).firstEntry;
    if (first >= 0 && first < rec.GetEntryCount()) channel = std::min(channel, rec.GetEntry(first).GetChannelCount() - 1);
  }
  // Must follow the upper limit: an entry without channels would give -1 there.
  channel = std::max(channel, 0);
  if (Live().SetChannel(channel)) GetMainFrame().PushSettingsUndo();
}

// --- zoom ---

void Tree::UpdateZoomScrollBar() {
  if (!zoomScroll_) return;
  const VudSettings& live = Live();
  const double width = 1.0 - live.OffsetXLeft - live.OffsetXRight;
  const int page = static_cast<int>(width * 100.1 + 1);
  const int position = static_cast<int>(live.OffsetXLeft * 100);
  if (zoomScroll_->GetPageSize() != page) zoomScroll_->SetPageSize(page);
  if (zoomScroll_->GetScrollPos() != position) zoomScroll_->SetScrollPos(position);
}

// Turns the scroll code into a new thumb position, lets MoveZoomWindow shift the offsets, then
// limits arrow and page steps and sets the thumb again from the result. The old edges are read
// first because the limit is measured from them.
void Tree::OnZoomScroll(int code, int position) {
  if (!zoomScroll_) return;
  VudSettings& live = Live();
  CVudDoc& doc = GetDocument();
  const double left0 = live.OffsetXLeft;
  const double right0 = 1.0 - live.OffsetXRight;
  const int p0 = zoomScroll_->GetScrollPos();
  const int increment = doc.GetSegmentIncrement(nullptr, nullptr);
  int p1 = p0;
  switch (code) {
    case platform::SB_LINEUP:
      if (increment != 0) {
        // With a segment increment the arrows step by segments, as Shift+L and Shift+R do.
        doc.ShiftZoomBySegments(1);
        doc.UpdateViews(nullptr);
        UpdateZoomScrollBar();
        return;
      }
      // Tells MoveZoomWindow that a difference of one position comes from an arrow and means half
      // a window; a drag by one position moves just a hundredth.
      lineStep_ = 1;
      if (p0 - 1 >= 0) p1 = p0 - 1;
      break;
    case platform::SB_LINEDOWN:
      if (increment != 0) {
        doc.ShiftZoomBySegments(-1);
        doc.UpdateViews(nullptr);
        UpdateZoomScrollBar();
        return;
      }
      lineStep_ = 1;
      if (p0 + 1 <= 100) p1 = p0 + 1;
      break;
    case platform::SB_PAGEUP:
      p1 = std::max(p0 - 5, 0);
      lineStep_ = 0;
      break;
    case platform::SB_PAGEDOWN:
      p1 = std::min(p0 + 5, 100);
      lineStep_ = 0;
      break;
    case platform::SB_THUMBPOSITION:
    case platform::SB_THUMBTRACK:
      p1 = position;
      lineStep_ = 0;
      break;
    case platform::SB_TOP:
      p1 = 0;
      lineStep_ = 0;
      break;
    case platform::SB_BOTTOM:
      // The left edge can't get this far unless the window is empty; MoveZoomWindow stops when
      // nothing is hidden on the right and so keeps the width.
      p1 = 100;
      lineStep_ = 0;
      break;
    default: break;
  }
  if (code != platform::SB_ENDSCROLL) {
    zoomScroll_->SetScrollPos(p1);
    MoveZoomWindow(p0, p1, true);
  }
  if (code == platform::SB_LINEUP || code == platform::SB_LINEDOWN || code == platform::SB_PAGEUP ||
      code == platform::SB_PAGEDOWN) {
    // A step moves the window by at most half its width.
    const double width = right0 - left0;
    const double half = width / 2;
    const double newLeft = live.OffsetXLeft;
    const double newRight = 1.0 - live.OffsetXRight;
    // Five positions can exceed half of a narrow window. From 0.40..0.44, page up first gives
    // 0.35..0.39; this brings it back to 0.38..0.42, so that half of the old view stays visible.
    if (newLeft < left0 && newRight < left0 + half) {
      live.OffsetXLeft = std::max(left0 - half, 0.0);
      live.OffsetXRight = 1.0 - width - live.OffsetXLeft;
    } else if (newLeft > left0 + half) {
      live.OffsetXLeft = std::min(left0 + half, 1.0 - width);
      live.OffsetXRight = 1.0 - width - live.OffsetXLeft;
    }
    // Rounding in the subtractions can leave an offset slightly below 0.
    live.OffsetXLeft = Clamp01(live.OffsetXLeft);
    live.OffsetXRight = Clamp01(live.OffsetXRight);
  }
  // The thumb was set to the position asked for; this puts it where the window really ended.
  UpdateZoomScrollBar();
  // Tracking sends many messages during one drag, and an undo step for each would bury the earlier
  // ones.
  if (code != platform::SB_THUMBTRACK) GetMainFrame().PushSettingsUndo();
}

// Shifts the window by thumb positions, each a hundredth of the recording, and keeps its width by
// adding to one offset what it takes from the other. A window wider than 0.99 has no room to move
// and stays.
void Tree::MoveZoomWindow(int oldPosition, int newPosition, bool update) {
  VudSettings& live = Live();
  const double left = live.OffsetXLeft;
  const double right = live.OffsetXRight;
  const double width = 1.0 - left - right;
  const double half = width / 2;
  if (oldPosition == newPosition || width > 0.99) return;
  double newLeft = left;
  double newRight = right;
  // Half a window of 0.01 or less is no longer than one position, so such narrow windows take the
  // plain moves below.
  if (newPosition == oldPosition - 1 && lineStep_ && half > 0.01) {
    newLeft = std::max(left - half, 0.0);
    // Uses the distance really moved, not half, so a window stopped at the left edge keeps its
    // width.
    newRight = std::min(right + (left - newLeft), 1.0);
  } else if (newPosition == oldPosition + 1 && lineStep_ && half > 0.01) {
    newRight = std::max(right - half, 0.0);
    newLeft = Clamp01(left + (right - newRight));
  } else if (newPosition > oldPosition) {
    // From position 20 to 50 with 0.2 hidden on each side, the right offset stops at 0 and the
    // left one grows by 0.2 only, to 0.4.
    newRight = std::max(right - (newPosition - oldPosition) / 100.0, 0.0);
    newLeft = Clamp01(left + (right - newRight));
  } else {
    newLeft = Clamp01(std::max(newPosition / 100.0, 0.0));
    newRight = right + (left - newLeft);
  }
  newRight = Clamp01(newRight);
  // Offsets adding up to more than 1 would cross the window's edges; scaling brings them to a sum
  // of 1.
  if (newLeft + newRight > 1.0) {
    const double sum = newLeft + newRight;
    newLeft = Clamp01(newLeft / sum);
    newRight = Clamp01(newRight / sum);
  }
  live.OffsetXLeft = newLeft;
  live.OffsetXRight = newRight;
  if (update) GetDocument().UpdateViews(nullptr);
}

void Tree::OnZoomSlider(int code) {
  // Line and page steps come back with the end of the move.
  if (code == platform::SB_LINEUP || code == platform::SB_LINEDOWN || code == platform::SB_PAGEUP ||
      code == platform::SB_PAGEDOWN || !zoomSlider_)
    return;
  VudSettings& live = Live();
  int percent = zoomSlider_->GetPos();
  if (percent == 0) percent = 1;
  const double left = live.OffsetXLeft;
  const double right = live.OffsetXRight;
  const double width = 1.0 - left - right;
  // Growth needed to reach the slider's width; negative when zooming in. From the full view, 50
  // gives 0.509 - 1 = -0.491, which hides 0.2455 on each side.
  const double delta = (percent + 0.9) / 100.0 - width;
  double newLeft = Clamp01(left - delta / 2);
  // The right side takes what the left could not: with 0.1 and 0.5 hidden, 80 asks for 0.409 more,
  // the left gives its 0.1 and the right falls to 0.191.
  double newRight = Clamp01(right - delta - (newLeft - left));
  if (newLeft + newRight > 1.0) {
    const double sum = newLeft + newRight;
    newLeft /= sum;
    newRight /= sum;
  }
  live.OffsetXLeft = newLeft;
  live.OffsetXRight = newRight;
  GetDocument().UpdateViews(nullptr);
  UpdateZoomScrollBar();
}
