/*
 * Ties two edit fields to a pair of indexes under shared bounds; their mutual order is not
 * compared here.
 */
#include "shell/frame/IndexDiag.h"

IndexDiag::IndexDiag() : Dialog(kResourceId, "Indexes") {
  AddStatic(0, "Give first and last index ");
  AddEdit(kFirstId, "From index");
  AddEdit(kLastId, "to index");
}

void IndexDiag::DoDataExchange(platform::DataExchange& dx) {
  dx.Int(kFirstId, first, minimum, maximum);
  dx.Int(kLastId, last, minimum, maximum);
}
