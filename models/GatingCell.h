// The gating cell: a whole cell under voltage clamp whose gating charge moves
// between two states, simulated and fitted to recorded gating currents.
// For now it holds the cell and fit parameters that the settings file
// carries; the simulation and the fits build on these fields.
#pragma once

#include "core/settings/GatingCellSettings.h"

class GatingCell : public GatingCellSettings {};
