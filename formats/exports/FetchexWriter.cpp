/*
 * Joins the selection's stored samples end to end, cuts them into episodes of equal length and
 * writes them as 16-bit values after a 1024-byte header. PlanFetchex must run first: it fixes the
 * episode count and the grid that the header, the question about dropped samples and the writer
 * rely on. Planning and writing walk the entries with the same shrinking budget, so the grid has
 * seen every value that is later narrowed.
 */
#include "formats/exports/FetchexWriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/recording/Recording.h"
#include "core/util/ByteOrder.h"
#include "formats/exports/SixteenBitSamples.h"

namespace {

constexpr std::size_t kHeaderSize = 1024;
// The 80 parameter floats fill the 320 bytes before this, and the 77 comment bytes end exactly
// where the time unit begins.
constexpr std::size_t kCommentAt = 320;
constexpr std::size_t kCommentSize = 77;
constexpr std::size_t kTimeUnitAt = 397;
constexpr std::size_t kVoltUnitAt = 413;
constexpr std::size_t kScaleTableAt = 704;
constexpr std::size_t kGainAt = 764;     // the scale table's unused last entry
constexpr std::size_t kOneTableAt = 768;
constexpr std::size_t kUnitNamesAt = 896;
// A byte offset, not a float index: it is parameter float 23.
constexpr int kBlocksAgainAt = 92;

// The nonzero parameter floats (80 in all) that every file has, by index;
// those that depend on the file are set in FetchexHeader.
constexpr std::array<std::pair<int, float>, 21> kFixedParameters{{
    {0, 10.0f},  {1, 1.0f},   {6, 100.0f}, {7, 100.0f}, {8, 5.5f},   {9, 1.0f},   {10, 2.0f},
    {14, 3.0f},  {17, 1.0f},  {32, 1.0f},  {36, 20.0f}, {37, -1.0f}, {39, 1.0f},  {47, 1.0f},
    {51, 1.0f},  {52, 10.0f}, {53, 10.0f}, {54, 14.0f}, {55, 14.0f}, {60, 1.0f},  {69, 1.0f},
}};

// Narrows to a 4-byte little-endian float. The offset is not checked, so at + 4 must not exceed
// the header size.
void PutFloat(std::string& h, std::size_t at, double value) {
  StoreLE<float>(reinterpret_cast<unsigned char*>(h.data()) + at, static_cast<float>(value));
}

}  // namespace

bool PlanFetchex(const TraceSelection& selection, int blocks, FetchexPlan& plan, std::string& refusal) {
  plan = FetchexPlan{};
  plan.blocks = blocks;
  std::int64_t total = 0;
  for (int e = selection.first; e <= selection.last; ++e) total += selection.View(e, false).count;
  const std::int64_t perEpisode = static_cast<std::int64_t>(blocks) * kFetchexBlockPoints;
  // Whole episodes only: 2500 samples with 1000 per episode give 2, and 500 are dropped. blocks is
  // part of the divisor and must not be 0.
  std::int64_t episodes = total / perEpisode;
  if (episodes < 1) {
    refusal = "The entries hold " + std::to_string(total) + " samples, fewer than one episode of " +
              std::to_string(perEpisode) + " points. Nothing was exported.";
    return false;
  }
  if (episodes > kFetchexMaxEpisodes) {
    plan.truncated = true;
    episodes = kFetchexMaxEpisodes;
  }
  plan.episodes = static_cast<int>(episodes);
  plan.total = total;

  // Only samples that will be written enter the grid, so a large value in the dropped tail cannot
  // make the step coarser.
  std::int64_t budget = plan.Samples();
  for (int e = selection.first; e <= selection.last && budget > 0; ++e) {
    const TraceView trace = selection.View(e, false);
    const int m = static_cast<int>(std::min<std::int64_t>(trace.count, budget));
    for (int i = 0; i < m; ++i) plan.grid.Add(trace.samples[i]);
    budget -= m;
  }
  // Must follow the last Add and come before the header asks for Step or the writer for Narrow.
  plan.grid.Finish();
  return true;
}

std::string FetchexCutText(const FetchexPlan& plan) {
  // An empty text means that every sample fits and there is nothing to ask.
  if (plan.Dropped() <= 0) return {};
  const std::int64_t perEpisode = static_cast<std::int64_t>(plan.blocks) * kFetchexBlockPoints;
  std::string why = plan.truncated ? "a file holds at most " + std::to_string(kFetchexMaxEpisodes) + " segments of " +
                                         std::to_string(perEpisode) + " points"
                                   : "they do not fill a whole segment of " + std::to_string(perEpisode) + " points";
  return "The file can hold " + std::to_string(plan.Samples()) + " of the " + std::to_string(plan.total) +
         " samples: the last " + std::to_string(plan.Dropped()) + " will not be written (" + why +
         "). Write the file?";
}

std::string FetchexHeader(const TraceSelection& selection, const FetchexPlan& plan) {
  std::string h(kHeaderSize, '\0');
  for (const auto& [index, value] : kFixedParameters) PutFloat(h, 4 * static_cast<std::size_t>(index), value);
  const double microseconds = selection.SampleTime() * 1e6;
  // One written count stands for Step() sample units, so the header's scale must include the step.
  // With a step of 4, each count is worth four times the recording's unit.
  const double scale = selection.Scale() * plan.grid.Step();
  PutFloat(h, 4 * 2, static_cast<double>(plan.blocks) * kFetchexBlockPoints);
  PutFloat(h, 4 * 3, plan.episodes);
  PutFloat(h, 4 * 4, microseconds);
  PutFloat(h, 4 * 11, plan.blocks);
  PutFloat(h, 4 * 12, plan.episodes);
  PutFloat(h, 4 * 13, microseconds);
  // The same value goes into the scale table below, so the two must change together. A scale of
  // 1e-12 gives 1 / 819.2, about 0.00122.
  PutFloat(h, 4 * 48, 1e-12 / scale / 819.2);
  PutFloat(h, kBlocksAgainAt, plan.blocks);

  const auto& text = selection.recording->header.headerText;
  // Copies a fixed number of bytes without looking for a terminator, so headerText must hold at
  // least kCommentSize of them.
  std::memcpy(h.data() + kCommentAt, text.data(), kCommentSize);
  h[kTimeUnitAt] = static_cast<char>(0xB5);  // "us" in the Windows Latin-1 code page
  h[kTimeUnitAt + 1] = 's';
  h[kVoltUnitAt] = 'm';
  h[kVoltUnitAt + 1] = 'V';
  PutFloat(h, kScaleTableAt, 1e-12 / scale / 819.2);
  PutFloat(h, kGainAt, 1.0 / (204.8 * scale));
  for (int i = 0; i < 16; ++i) PutFloat(h, kOneTableAt + 4 * static_cast<std::size_t>(i), 1.0);
  h[kUnitNamesAt] = 'p';
  h[kUnitNamesAt + 1] = 'A';
  return h;
}

ExportEnd WriteFetchex(const TraceSelection& selection, const FetchexPlan& plan, ExportFile& out) {
  out.WriteText(FetchexHeader(selection, plan));
  std::int64_t budget = plan.Samples();
  for (int e = selection.first; e <= selection.last && budget > 0; ++e) {
    const TraceView trace = selection.View(e, false);
    // The budget can end inside an entry: with 300 samples left and entries of 200, the first
    // gives 200 and the second 100. The total written is then exactly the episodes the header
    // announces.
    const int m = static_cast<int>(std::min<std::int64_t>(trace.count, budget));
    for (int i = 0; i < m; ++i)
      out.WriteLE<std::int16_t>(plan.grid.Narrow(trace.samples[i]));
    budget -= m;
  }
  return ExportEnd::Complete;
}
