// Where IsAvailable (CommandTable.h) gets its answer: the running program
// registers the question it puts to its command router (does any handler
// take this id?). Without one, no command counts as available, so a table
// loaded without a program shows every item greyed.
#pragma once

#include "resources/CommandTable.h"

namespace resources {

// Replaces the source; an empty function removes it.
void SetAvailabilitySource(Availability source);

}  // namespace resources
