// The document readers of the HEKA Pulse files: the opened .dat file with
// its .pul and .pgf companions becomes a Recording of one one-channel entry
// per sweep and one series per series record. Each returns 1, or -1 after
// a message (the dispatch knows the version from the file type); it writes
// only into request.recording.
#pragma once

#include "formats/Dispatch.h"

class PulseTreeReader;

int ReadPulse861File(ReadRequest& request);
int ReadPulse865File(ReadRequest& request);
int ReadPulse870File(ReadRequest& request);
int ReadPulse874File(ReadRequest& request);
int ReadPulse880File(ReadRequest& request);
int ReadPulseV807File(ReadRequest& request);
int ReadMacFile(ReadRequest& request);
int ReadPulsed78File(ReadRequest& request);

// What the readers do differently once the trees are read.
struct PulseBuildOptions {
  enum class StimRule {
    kCorrect,  // a number below 1 is replaced by 1, and the sweeps so read are counted in one alert
    kRefuse,   // a number below 1 refuses the file
  };
  StimRule stimRule = StimRule::kCorrect;
  bool seriesItemText = true;     // the series are labelled with their stimulation's name
  bool runningPositions = false;  // Mac: the sweeps lie one after the other from byte 0
  int useSecondTrace = 0;
};

// Builds request.recording from a reader whose trees are read. The budget
// of the read takes in the .pul and .pgf files beside the .dat file; every
// series pays for the segments of its stimulation.
int BuildPulseRecording(PulseTreeReader& tree, ReadRequest& request, const PulseBuildOptions& options);
