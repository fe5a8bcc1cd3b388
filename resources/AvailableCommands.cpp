// Whether a command has a handler is the router's business: the program
// registers its question here, and menus, accelerators and toolbar loaded
// with the default availability follow it.
#include "resources/AvailableCommands.h"

#include <utility>

namespace resources {

namespace {

Availability& Source() {
  static Availability source;
  return source;
}

}  // namespace

void SetAvailabilitySource(Availability source) { Source() = std::move(source); }

bool IsAvailable(int id) {
  const Availability& source = Source();
  return source && source(id);
}

}  // namespace resources
