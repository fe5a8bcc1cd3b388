/*
 * Chains the living scopes through innermost and outer_, so scopes must end in the reverse order
 * of their making, as local variables do.
 */
#include "platform/MessageScope.h"

#include <utility>

#include "platform/MessageBoxes.h"

namespace {

MessageScope* innermost = nullptr;

}  // namespace

MessageScope::MessageScope(std::string subject) : subject_(std::move(subject)), outer_(innermost) { innermost = this; }

MessageScope::~MessageScope() {
  // Unlinked first, so that the boxes below go to the outer scope or the screen and not back into
  // kept_.
  innermost = outer_;
  for (const KeptMessage& m : kept_) MessageBoxText(AboutSubject(m.text), m.caption);
}

MessageScope* MessageScope::Current() { return innermost; }

std::vector<KeptMessage> MessageScope::Take() {
  std::vector<KeptMessage> taken;
  // The swap leaves kept_ empty, so boxes already taken are not shown again by the destructor.
  taken.swap(kept_);
  return taken;
}

std::string MessageScope::AboutSubject(const std::string& text) const {
  if (subject_.empty() || text.find(subject_) != std::string::npos) return text;
  return subject_ + ": " + text;
}

void MessageScope::ShowKept() {
  // Shown past this scope: a box it shows must not come back to it.
  MessageScope* const saved = innermost;
  innermost = outer_;
  for (const KeptMessage& m : Take()) MessageBoxText(AboutSubject(m.text), m.caption);
  innermost = saved;
}
