/*
 * Builds the array dialog in groups of four and moves values between its controls and the settings
 * copy, writing back number fields only where the text changed.
 */
#include "shell/fitting/ParamsDiag.h"

namespace {

// Must divide kShown (32 / 4 gives 8 groups), or the inner loop would index past kValueIds.
constexpr int kPerGroup = 4;

std::string ElementName(int i) { return "A[" + std::to_string(i) + "]"; }

}  // namespace

ParamsDiag::ParamsDiag() : Dialog(kResourceId, "Params Array") {
  for (int first = 0; first < kShown; first += kPerGroup) {
    BeginGroup(ElementName(first) + " .. " + ElementName(first + kPerGroup - 1));
    for (int i = first; i < first + kPerGroup; ++i) {
      AddEdit(kValueIds[static_cast<std::size_t>(i)], ElementName(i), 14);
      AddCheck(FitId(i), "Fit?");
    }
    EndGroup();
  }
}

void ParamsDiag::DoDataExchange(platform::DataExchange& dx) {
  for (std::size_t i = 0; i < kShown; ++i) {
    const int id = kValueIds[i];
    if (!dx.Saving()) {
      dx.Double(id, settings.A[i]);
      // Read back from the control, so the later comparison uses its own formatting.
      shown_[i] = GetDlgItemText(id);
    } else if (GetDlgItemText(id) != shown_[i]) {
      dx.Double(id, settings.A[i]);
    }
    dx.Check(FitId(static_cast<int>(i)), settings.AFit[i]);
  }
}
