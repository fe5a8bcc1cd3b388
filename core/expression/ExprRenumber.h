// Renumbering of variable and state references in expression texts, for
// the kinetic model when it inserts or removes variables or states. A
// reference is found as the parser reads it: w[i] and p[i] in either case,
// with blanks anywhere (p [ 3 ] is p[3]), and none in a remark (after a
// "'"). What is not renumbered keeps its characters.
#pragma once

#include <string>

// Every w[i] with i > k becomes w[i-1]. When the text refers to w[k] itself
// the text stays exactly as it was and the result is false (still in use).
bool RenumberVariablesForRemoval(std::string& text, int k);

// Every w[i] with i >= k becomes w[i+1].
void RenumberVariablesForInsertion(std::string& text, int k);

// Every p[i] with i >= k becomes p[i-1]; when that would give p[-1], the
// text stays as it was and the result is false.
bool RenumberStatesForRemoval(std::string& text, int k);

// False when the text refers to p[k].
bool CheckStateUnused(const std::string& text, int k);
