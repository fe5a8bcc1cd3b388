// The Fetchex 5.5 export: a pCLAMP 5.5 episodic file of one channel. The
// stored samples of the selection's entries (no leak) are joined and cut
// into g episodes of f x 512 points; what does not fill a whole episode is
// dropped. A 1024-byte header of floats, texts and tables precedes them.
//
// Besides the fields of a Fetchex header the file carries f again at byte
// 92 and the gain 1 / (204.8 x scale) at byte 764, where the pCLAMP 5.5
// reader takes the episode length and the gain from; without them the
// program could not read its own export.
#pragma once

#include <cstdint>
#include <string>

#include "formats/exports/ExportFile.h"
#include "formats/exports/SixteenBitSamples.h"
#include "formats/exports/TraceSelection.h"

inline constexpr int kFetchexBlockPoints = 512;
inline constexpr int kFetchexMaxEpisodes = 1024;

struct FetchexPlan {
  int blocks = 1;     // f: 512-point blocks per episode, 1..4
  int episodes = 0;   // g
  bool truncated = false;  // more samples than 1024 episodes hold
  std::int64_t total = 0;  // the samples of the entries, written or not
  // The samples on the 16-bit grid their range needs; the header's scale
  // is the recording's times its step.
  SixteenBitGrid grid;
  std::int64_t Samples() const { return static_cast<std::int64_t>(episodes) * blocks * kFetchexBlockPoints; }
  std::int64_t Dropped() const { return total - Samples(); }
};

// The plan for `blocks` (1..4). False, with the message for the user, when
// the entries hold fewer samples than one episode.
bool PlanFetchex(const TraceSelection& selection, int blocks, FetchexPlan& plan, std::string& refusal);

// What the file leaves out, for the user to confirm before it is written;
// empty when it holds every sample.
std::string FetchexCutText(const FetchexPlan& plan);

// The 1024-byte header of the plan.
std::string FetchexHeader(const TraceSelection& selection, const FetchexPlan& plan);

// Header and samples.
ExportEnd WriteFetchex(const TraceSelection& selection, const FetchexPlan& plan, ExportFile& out);
