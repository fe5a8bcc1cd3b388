// The program's commands in one table: every menu item of the main frame's
// menu (128, no recording open), the recording window's menu (129), the
// model window's menu (194) and the popup menus of the panes, with its
// command id and its path of popup names and item text exactly as stored
// ('&' before the mnemonic, "\t" before the shortcut shown); the
// accelerator table 128 (keys to ids); the commands only a key issues; and
// the toolbar (ids, tooltips, pictures drawn in code).
//
// Menus, accelerators and toolbar are handed out as platform data
// (platform::Menu, platform::Accelerator, platform::ToolbarButton), which
// the frames show. A command whose handler does not exist yet is shown
// greyed and does nothing: IsAvailable tells which handlers exist, and the
// loaders take another test where a caller knows better (the router).
//
//   frame->SetMenu(resources::LoadMenu(resources::kMainMenu));
//   frame->SetDocumentMenu(resources::LoadMenu(resources::kDocumentMenu));
//   frame->SetAccelerators(resources::LoadAccelerators());
//   frame->SetToolbar(resources::LoadToolbar());
//   int chosen = platform::Current().TrackPopupMenu(resources::LoadPopupMenu(207), x, y);
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/Frames.h"
#include "platform/Menu.h"

namespace resources {

constexpr int kMainMenu = 128;
constexpr int kDocumentMenu = 129;
constexpr int kModelMenu = 194;
constexpr int kAcceleratorTable = 128;

// The subsystem that brings a command's handler.
enum class Owner { Shell, Formats, Editing, Fitting, Noise, SingleChannel, Models };

enum MenuRowFlag : int {
  kSeparator = 1,  // a separator in the popup named by the path
  kGrayed = 2,     // always shown greyed
};

struct MenuRow {
  int menu;  // menu resource
  int id;    // command id (0 for a separator)
  // Popup names, then the item text; unused places are nullptr. A
  // separator's path names only its popup.
  std::array<const char*, 4> path;
  Owner owner;
  int flags = 0;

  int Depth() const;
  std::string Text() const;  // the item text (last part of the path)
};

// A command that no menu item issues, only a key.
struct KeyCommand {
  int id;
  const char* name;
  Owner owner;
};

enum class Glyph {
  Open, SaveAs, New, Cut, Copy, Paste, Exchange, Page, Settings, SeriesFit, Redo, Exponential, CommonExponentials,
  Histogram, HistogramFit, Noise, Parabola, Spectrum, Lorentz, Scale, GainUp, GainDown, AutoScale, ShiftUp,
  ShiftDown, FullView, Undo, LoadSettings, SaveSettings,
};

struct ToolbarRow {
  int id;
  const char* tooltip;
  Glyph glyph;
  const char* letters;  // the letters a Page or Settings picture shows
};

std::span<const MenuRow> MenuRows();
std::span<const KeyCommand> KeyCommands();
std::span<const platform::Accelerator> AcceleratorRows();
std::span<const ToolbarRow> ToolbarRows();

// Every menu resource of the table, in ascending order.
std::vector<int> MenuResources();
// The first row of that command in that menu, or nullptr.
const MenuRow* FindRow(int menu, int id);
// Whether any menu item or key issues the command.
bool IsKnownCommand(int id);

// Whether the command's handler exists.
bool IsAvailable(int id);
using Availability = std::function<bool(int id)>;

// A menu bar: its items are the top-level popups.
platform::Menu LoadMenu(int resource, const Availability& available = IsAvailable);
// A popup menu of a pane: the items of the resource's first popup, titled
// with that popup's name.
platform::Menu LoadPopupMenu(int resource, const Availability& available = IsAvailable);
std::vector<platform::Accelerator> LoadAccelerators(const Availability& available = IsAvailable);
std::vector<platform::ToolbarButton> LoadToolbar(const Availability& available = IsAvailable);

// The 16 x 15 picture of a toolbar button.
platform::Picture ToolbarPicture(const ToolbarRow& row);

}  // namespace resources
