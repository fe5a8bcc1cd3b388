/*
 * Lays out the segment grid and moves its values between the edit fields and rows. ControlId and
 * Field both go by row and column, so layout and exchange stay in step.
 */
#include "shell/document/DiagPgf.h"

#include <string>

namespace {

constexpr const char* kColumnNames[DiagPgf::kColumns] = {"V", "DV", "FV", "T", "DT", "FT"};

// Returns a reference, so the exchange can write straight into the row.
double& Field(StimSegment& s, int column) {
  switch (column) {
    case DiagPgf::kV: return s.V;
    case DiagPgf::kDV: return s.DV;
    case DiagPgf::kFV: return s.FV;
    case DiagPgf::kT: return s.T;
    case DiagPgf::kDT: return s.DT;
    default: return s.FT;
  }
}

}  // namespace

DiagPgf::DiagPgf() : Dialog(kResourceId, "Stim wave") {
  for (StimSegment& row : rows) {
    row = StimSegment{};
    row.V = row.T = row.DV = row.DT = 0.0;
    row.FV = row.FT = 1.0;
  }
  AddEdit(kCountId, "Number of segments");
  // Ids run row by row: row 2, column kT is 1096 + 6 * 2 + 3 = 1111. The last cell gets 1161, just
  // below kCountId.
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) AddEdit(ControlId(r, c), std::to_string(r) + ": " + kColumnNames[c]);
}

void DiagPgf::DoDataExchange(platform::DataExchange& dx) {
  dx.Int(kCountId, numberOfSegments, 1, rowLimit);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) dx.Double(ControlId(r, c), Field(rows[static_cast<std::size_t>(r)], c));
}
