// Message boxes without owner and with an OK button, for texts and numbers.
#pragma once

#include <string>

void AlertBox(const std::string& text);
// A refusal captioned "Sorry"; an empty text (nothing refused) shows nothing.
void Sorry(const std::string& text);
void MessageBoxText(const std::string& text, const std::string& caption);
void MessageBoxInt(int value, const std::string& caption);
void MessageBoxIntOwned(int value, const std::string& caption);
void MessageBoxDouble(double value, const std::string& caption);
void MessageBoxLongDouble(long double value, const std::string& caption);
void MessageBoxIntAsDouble(int value, const std::string& caption);
void MessageBoxUnsigned(unsigned int value, const std::string& caption);

// Questions with the buttons of the platform layer; they return the
// platform's IDYES, IDNO, IDCANCEL or IDOK.
int AskYesNo(const std::string& text, const std::string& caption);
int AskYesNoCancel(const std::string& text, const std::string& caption);
int AskOkCancel(const std::string& text, const std::string& caption);

// How many boxes these functions have shown in the process: a caller that
// would add its own message to a failure can tell whether one was given.
int MessageBoxesShown();
