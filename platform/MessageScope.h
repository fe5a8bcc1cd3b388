// Messages held back while a command runs, to be shown as one or each
// naming what it is about.
#pragma once

#include <string>
#include <vector>

// A box that a MessageScope kept instead of showing it.
struct KeptMessage {
  std::string text;
  std::string caption;
};

// While a scope lives, the boxes of MessageBoxes.h that have only an OK
// button are kept
// instead of shown, so that the command can show them as it sees fit: a
// failure joined into one message, or each notice naming what it is about.
// A question shows at once, its text after the scope's subject (the file
// being read, say), and after the boxes kept before it, which may be what
// it asks about. Of nested scopes the innermost keeps the boxes; one that
// ends with boxes still kept shows them, so that nothing is lost. Kept boxes
// count as shown for MessageBoxesShown.
class MessageScope {
 public:
  explicit MessageScope(std::string subject);
  ~MessageScope();
  MessageScope(const MessageScope&) = delete;
  MessageScope& operator=(const MessageScope&) = delete;

  const std::string& Subject() const { return subject_; }
  bool Empty() const { return kept_.empty(); }
  // The boxes kept so far, in the order they came, taken out of the scope.
  std::vector<KeptMessage> Take();
  // Shows each kept box with its caption, its text after the subject
  // unless the text names the subject itself.
  void ShowKept();
  // "<subject>: <text>", or the text alone where it names the subject.
  std::string AboutSubject(const std::string& text) const;

  // The innermost scope alive; null when there is none.
  static MessageScope* Current();
  void Keep(KeptMessage message) { kept_.push_back(std::move(message)); }

 private:
  std::string subject_;
  std::vector<KeptMessage> kept_;
  MessageScope* outer_;
};
