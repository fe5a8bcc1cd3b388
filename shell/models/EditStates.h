// The state editor: the only view of the model window. It draws the kinetic
// model as a state diagram (a 50 x 50 box per state at its stored place, an
// arrow per transition with its rate expression beside it, the gating
// current function, the functions and the variables as text lines above,
// a round indicator that is green when the model is ready) and edits it
// with the mouse: a left drag moves a state, a double click edits a state
// or makes a new one, a right click opens the menu of a state, of the pair
// of states under the pointer or of the background. Two check boxes switch
// the model's channel and gating currents; a voltage slider and field
// redraw the transitions with widths that follow their rates at that
// voltage. It also carries out the model window's Edit, Variables,
// Functions and Initial Probabilities commands and hosts the model text
// window.
//
// Positions of states are relative: x from 0 (left) to 1 (right), y from 0
// (bottom) to 1 (top) of the client area at the last drawing.
//
// Drawing is in EditStatesDrawing.cpp, mouse and state and transition
// commands in EditStatesEditing.cpp, variables, functions, the text window
// and the dialogs in EditStatesVariables.cpp.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "shell/models/EditorControls.h"
#include "platform/Canvas.h"
#include "platform/Controls.h"
#include "platform/Menu.h"
#include "platform/Window.h"

class Model;

namespace model_window_command {
// The model window's menu (194).
inline constexpr int kLoadModel = 33091;
inline constexpr int kSaveModel = 33092;
inline constexpr int kEditArray = 33108;
inline constexpr int kAddVariable = 32842;
inline constexpr int kEditVariable = 32843;
inline constexpr int kRemoveLastVariable = 32844;
inline constexpr int kRemoveVariable = 32854;
inline constexpr int kInsertVariable = 32855;
inline constexpr int kShowVariable = 32875;
inline constexpr int kAddFunction = 32867;
inline constexpr int kRemoveLastFunction = 32868;
inline constexpr int kEditFunction = 32869;
inline constexpr int kSpecialCurrentFunction = 32874;
inline constexpr int kEditInitialProbabilities = 33220;
// The pair menu (189).
inline constexpr int kDeleteTransition1 = 34203;
inline constexpr int kDeleteTransition2 = 34204;
inline constexpr int kEditTransition1 = 34205;
inline constexpr int kEditTransition2 = 34206;
inline constexpr int kNewTransition1 = 34207;
inline constexpr int kNewTransition2 = 34208;
inline constexpr int kToggleFastSlow = 34209;
inline constexpr int kToggleActivation1 = 34210;
inline constexpr int kToggleActivation2 = 34211;
// The background menu (195).
inline constexpr int kNewState = 34212;
inline constexpr int kEditModelText = 34213;
// The state menu (197).
inline constexpr int kEditState = 65535;
inline constexpr int kDuplicateState = 34214;
inline constexpr int kRemoveState = 34215;
}  // namespace model_window_command

class EditStates : public platform::Window {
 public:
  static constexpr int kPairMenu = 189;
  static constexpr int kBackgroundMenu = 195;
  static constexpr int kStateMenu = 197;
  // Child controls.
  static constexpr int kChannelCurrentId = 101;
  static constexpr int kGatingCurrentId = 102;
  static constexpr int kSliderId = 103;
  static constexpr int kVoltageFieldId = 104;
  static constexpr int kUnitLabelId = 105;
  // A state's box is 2 x kHalfBox + 1 pixels wide and high.
  static constexpr int kHalfBox = 25;

  EditStates(Model& model, EditorControlFactory controls);
  ~EditStates() override;

  Model& GetModel() const { return model_; }

  // --- window ---
  void OnCreate() override;
  void OnPaint(platform::Canvas& canvas) override;
  void OnSize(int width, int height) override;
  void OnLButtonDown(int x, int y, int flags) override;
  void OnMouseMove(int x, int y, int flags) override;
  void OnLButtonUp(int x, int y, int flags) override;
  void OnLButtonDblClk(int x, int y, int flags) override;
  void OnRButtonDown(int x, int y, int flags) override;
  bool OnCommand(int id) override;
  // Whether OnCommand takes the id.
  static bool Handles(int id);

  // --- drawing (EditStatesDrawing.cpp) ---
  void OnDraw(platform::Canvas& dc);
  void DrawState(int index, platform::Canvas& dc);
  // The arrow (label false) or the rate label (label true) of the
  // transition from a to b; nothing when there is none.
  void DrawTransition(int a, int b, bool label, int width, platform::Canvas& dc);
  void DrawArrow(int x1, int y1, int x2, int y2, int fastEquilibrium, int active, platform::Canvas& dc, int width);
  void DrawLabel(const std::string& text, int x1, int y1, int x2, int y2, bool forward, platform::Canvas& dc);
  // The transitions with widths 1 to 15 by the logarithm of their rates at
  // the voltage (inactive and zero rates left out).
  void DrawRateWidths(platform::Canvas& dc);
  // Check boxes from the model, then every control to its place.
  void LayoutControls();
  void UpdateSlider();
  // Shows the voltage view at the next paint: texts, states and the
  // transitions by rate, until the next ordinary paint.
  void RedrawAtVoltage();
  void OnSliderScroll(int code, int position);
  void OnVoltageFieldLeft();
  // The pixel centre of a state at a relative position.
  platform::Point ToPixel(double x, double y) const;
  // The relative position of a client point.
  void ToRelative(int x, int y, double& rx, double& ry) const;

  // --- hit tests and editing (EditStatesEditing.cpp) ---
  struct Hit {
    enum class Kind { None, State, Pair } kind = Kind::None;
    int first = -1;   // the state, or the lower state of the pair
    int second = -1;  // the higher state of the pair
  };
  Hit HitTest(int x, int y) const;
  // The lowest-numbered state whose box holds the point (edges included); -1.
  int HitState(int x, int y) const;
  // The pair of states (n < m) whose band holds the point, the closest pair
  // first; false when none does.
  bool HitPair(int x, int y, int& n, int& m) const;
  static bool PointInTriangle(platform::Point p, platform::Point q1, platform::Point q2, platform::Point q3);

  void EditState(int index);
  void NewState(int x, int y);
  void OnRemoveState();
  void EditTransition(int from, int to);
  void NewTransition(int from, int to);
  void DeleteTransition(int from, int to);
  void ToggleActivation(int from, int to);
  void ToggleFastSlow();

  // --- variables, functions, text window, dialogs (EditStatesVariables.cpp) ---
  void OnAddVariable();
  void OnEditVariable();
  void OnRemoveLastVariable();
  void OnRemoveVariable();
  void OnInsertVariable();
  void OnShowVariableValue();
  void OnAddFunction();
  void OnRemoveLastFunction();
  void OnEditFunction();
  void OnSpecialCurrentFunction();
  void ShowTextWindow();
  void ParseTextWindow();
  void CloseTextWindow();
  void OnEditParameters();
  void OnEditInitialProbabilities();

  // --- controls (null without a factory or before the view is placed) ---
  platform::ButtonControl* ChannelCurrentBox() const { return channelBox_.get(); }
  platform::ButtonControl* GatingCurrentBox() const { return gatingBox_.get(); }
  platform::SliderControl* Slider() const { return slider_.get(); }
  EditorField* VoltageField() const { return voltageField_.get(); }
  EditorTextWindow* TextWindow() const { return textWindow_.get(); }

  // --- state ---
  double voltage = 0.0;        // mV, of the voltage view
  double voltageAtLeft = 100.0;  // mV at slider position 0
  double voltageAtRight = -100.0;
  int selectedState = 0;  // of the last state menu; the lower state of the last pair menu
  int secondState = 1;    // the higher state of the last pair menu
  platform::Point menuPoint;  // where the last background menu opened
  bool dragging = false;
  int draggedState = -1;
  int lastVariable = 0;
  int lastFunction = 0;
  double lastVoltage = 0.0;  // mV

 private:
  void CreateControls();
  void ShowCheckBoxes(bool visible);
  // Client width and height as the last drawing saw them.
  void TakeClientSize();
  // The fixed-pitch font of the diagram, of that height.
  static platform::Font EditorFont(int height);
  void DrawTextLines(platform::Canvas& dc, int lineHeight);
  void TrackMenu(const platform::Menu& menu, int x, int y);
  void ShowPairMenu(int x, int y);
  // Asks for a variable or function index, proposing `last` moved into
  // 0 .. count-1; false when the answer is outside.
  bool AskIndex(int& last, int count, const std::string& prompt, int& index);
  void Repaint();

  Model& model_;
  EditorControlFactory factory_;
  platform::Font font_;  // the diagram's font of the last drawing
  double width_ = 0.0;
  double height_ = 0.0;
  bool drawTransitions_ = true;
  bool voltageViewPending_ = false;
  std::vector<platform::Rect> dragTrail_;
  std::unique_ptr<platform::ButtonControl> channelBox_;
  std::unique_ptr<platform::ButtonControl> gatingBox_;
  std::unique_ptr<platform::SliderControl> slider_;
  std::unique_ptr<EditorField> voltageField_;
  std::unique_ptr<EditorField> unitLabel_;
  std::unique_ptr<EditorTextWindow> textWindow_;
};
