// The two shapes of the tree pane's fit commands (TreeExpFits.cpp):
//
//   per entry  the selected entry, or every entry of the selected series
//              after `question` (when it holds more than one); a shorter
//              entry than the first one's span is skipped and counted;
//   range      the record range FirstRecord..LastRecord the child frame
//              asked for.
//
// Both compute the five cursor indices on the first entry of the run, let
// `prepare` ask what the command needs (false ends it), show the STOP
// button while they fit, mark the document modified when something was
// fitted, and update the views.
#pragma once

#include <functional>

class CVudDoc;
class Tree;

namespace tree_fit {

using EntryFit = std::function<bool(CVudDoc& doc, int entry, int cursorIndex[5])>;
using RangeFit = std::function<bool(CVudDoc& doc, int first, int last, int cursorIndex[5], int nExp)>;
using Prepare = std::function<bool()>;

void RunPerEntryCommand(Tree& tree, const char* question, const Prepare& prepare, const EntryFit& fit);
void RunRangeCommand(Tree& tree, const Prepare& prepare, const RangeFit& fit);

}  // namespace tree_fit
