// What the model fits share about their free parameters: how many the
// model flags, and the refusal of more than the simplex can hold.
#pragma once

class Model;

// The fit-flagged parameters among all A[i] of the model.
int CountFlaggedParameters(const Model& model);
// False, after an "Alert" box saying so, when `count` free parameters are
// more than the simplex holds.
bool FitsInSimplex(int count);
