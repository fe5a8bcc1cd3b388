/*
 * Joins the command lists of the features into one table and looks up the handler of a command id
 * in it. The table is built on the first call and shared by later ones.
 */
#include "shell/frame/FrameCommands.h"

#include <vector>

const std::vector<FrameCommandList>& AllFrameCommandLists() {
  // One line per feature file.
  static const std::vector<FrameCommandList> lists{
      PrintCommands(),
      AutoScaleKeyCommands(),
      EditingCommands(),
      ParamsCommands(),
      ExportCommands(),
      ImportCommands(),
      ResultCommands(),
      ContextSetCommands(),
      NoiseCommands(),
      NoiseStatsCommands(),
      LineFrequencyCommands(),
      TransformCommands(),
      LeakTraceCommands(),
      PhGradientCommands(),
      ExpFitCommands(),
      CapacityCommands(),
      SingleChannelCommands(),
      BaselineCommands(),
      LeakCommands(),
      LinearLeakCommands(),
      FilteredExpCommands(),
      ScnCommands(),
      SeriesFitCommands(),
      UserFitCommands(),
      DerivedTraceCommands(),
      HiddenMarkovCommands(),
      GatingCellCommands(),
      AmpHistoModelCommands(),
      DwellTimeCommands(),
      PickCommands(),
  };
  return lists;
}

// Searches in table order, so the first entry would win if an id were listed twice. The pointer
// refers to the feature's own storage, not to a copy.
const FrameCommand* FindFrameCommand(int id) {
  for (FrameCommandList list : AllFrameCommandLists())
    for (const FrameCommand& command : list)
      if (command.id == id) return &command;
  return nullptr;
}
