// The record tree of one PatchMaster tree file: the pulse tree (.pul: root,
// groups, series, sweeps, traces) or the stimulus tree (.pgf: root,
// stimulations, channels, segments). The file stores a magic, the level
// count, the record size of each level and then the nodes depth first, each
// as its record, a 32-bit child count and its children. The tree owns all
// nodes and hands out copies of single records in the machine's byte order.
#pragma once

#include <cstdint>
#include <vector>

#include "core/util/BinaryFile.h"
#include "core/util/ReadBudget.h"
#include "formats/heka/PatchMasterRecords.h"

class PatchMasterTree {
 public:
  static constexpr int kMaxLevels = 10;

  struct TreeNode {
    std::vector<unsigned char> record;  // the record size of its level
    std::int32_t storedChildCount = 0;  // as the file says; only the children read are kept
    std::vector<TreeNode> children;

    int RecordSize() const { return static_cast<int>(record.size()); }
    int ChildCount() const { return static_cast<int>(children.size()); }
  };

  PatchMasterTree() = default;

  // Reads the tree that starts at `start`; no read goes at or beyond `end`
  // (the end of the tree's part of a bundle, or of the file). The nodes are
  // charged to `budget` before they are made (without one, to a ReadBudget
  // of the tree's bytes). Any failure shows its message, leaves the tree
  // empty and returns false.
  bool Load(BinaryFile& file, std::uint64_t start, std::uint64_t end, ReadBudget* budget = nullptr);
  bool Load(BinaryFile& file, std::uint64_t start) { return Load(file, start, file.GetLength()); }

  bool IsEmpty() const { return levelCount_ == 0; }
  bool BigEndian() const { return swap_; }
  int LevelCount() const { return levelCount_; }
  const TreeNode& Root() const { return root_; }

  // Pulse tree navigation. A group, series or sweep index that is not below
  // its count shows "group too large", "series too large" or "sweep too
  // large"; a trace index out of range, and a node on the way with an empty
  // record or without children, give false silently.
  bool GetTrace(int group, int series, int sweep, int trace, PatchMasterTraceRecord& out) const;
  bool GetSweep(int group, int series, int sweep, PatchMasterSweepRecord& out) const;
  bool GetSeries(int group, int series, PatchMasterSeriesRecord& out) const;

  // Stimulus tree navigation: "stim too large", "chan too large"; a segment
  // index out of range or an empty segment record give false silently.
  bool GetStimulation(int stimulation, PatchMasterStimulationRecord& out, int* channelCount = nullptr) const;
  int GetSegmentCount(int stimulation, int channel) const;
  bool GetStimSegment(int stimulation, int channel, int segment, PatchMasterSegmentRecord& out) const;

 private:
  void Clear();
  // One step down: the child `index` of `node`, null when it is not there.
  // `message` is shown for an index that is not below the child count.
  const TreeNode* Child(const TreeNode* node, int index, const char* message) const;
  template <typename Record>
  bool CopyOut(const TreeNode* node, Record& out) const;

  bool swap_ = false;
  int levelCount_ = 0;
  std::vector<std::int32_t> levelSizes_;
  TreeNode root_;
};
