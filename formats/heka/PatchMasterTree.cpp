/*
 * Reads a whole record tree into nested nodes and answers lookups by walking down from its root.
 * Load checks the magic, the level count and the record sizes, then ReadOneLevel recurses depth
 * first through a BoundedReader, charging child nodes to a budget before it makes them. Only a
 * completed read is moved into the members, so the lookups need to test just IsEmpty(). They chain
 * Child steps, through which a null node passes silently, and CopyOut applies the byte order found
 * from the magic.
 */
#include "formats/heka/PatchMasterTree.h"

#include <algorithm>
#include <cstring>

#include "platform/MessageBoxes.h"

namespace {

// Positioned reads that never pass the end of the tree's part.
class BoundedReader {
 public:
  BoundedReader(BinaryFile& file, std::uint64_t position, std::uint64_t end)
      : file_(file), position_(position), end_(end) {}

  // A start beyond the end counts as nothing left; the plain unsigned difference would wrap to a
  // huge number.
  std::uint64_t Left() const { return position_ < end_ ? end_ - position_ : 0; }

  // Comparing n with the bytes left avoids a sum that could overflow. The position advances only
  // after a full read, and seeking each time makes the reader independent of where the file stood.
  bool Read(void* data, std::size_t n) {
    if (n > Left()) return false;
    file_.Seek(position_);
    if (file_.Read(data, n) != n) return false;
    position_ += n;
    return true;
  }

  bool ReadInt(std::int32_t& value, bool swap) {
    unsigned char b[4];
    if (!Read(b, sizeof b)) return false;
    value = LoadOrder<std::int32_t>(b, swap);
    return true;
  }

 private:
  BinaryFile& file_;
  std::uint64_t position_;
  std::uint64_t end_;
};

// Holds the sizes by reference, so the vector in Load must outlive the recursion.
struct TreeShape {
  bool swap;
  const std::vector<std::int32_t>& sizes;
};

// What one node of a level holds in memory: the node and its record's block.
std::uint64_t NodeMemory(const TreeShape& shape, int level) {
  constexpr std::uint64_t kBlockOverhead = 16;
  return sizeof(PatchMasterTree::TreeNode) + static_cast<std::uint64_t>(shape.sizes[static_cast<std::size_t>(level)]) +
         kBlockOverhead;
}

// One node and, below the last level, its children. A failure shows its
// message once, where it happens; the callers above only pass it on.
bool ReadOneLevel(PatchMasterTree::TreeNode& node, BoundedReader& in, int level, const TreeShape& shape,
                  ReadBudget& budget) {
  const std::int32_t size = shape.sizes[static_cast<std::size_t>(level)];
  // Checked before the resize, so a corrupt record size cannot cause a large allocation. The cast
  // is sound because Load has refused sizes of 0 or less.
  if (static_cast<std::uint64_t>(size) > in.Left()) {
    AlertBox("Could not read a record");
    return false;
  }
  node.record.resize(static_cast<std::size_t>(size));
  if (size > 0 && !in.Read(node.record.data(), node.record.size())) {
    AlertBox("Could not read a record");
    return false;
  }
  if (!in.ReadInt(node.storedChildCount, shape.swap)) {
    AlertBox("could not read Size in readonelevel");
    return false;
  }
  const int last = static_cast<int>(shape.sizes.size()) - 1;
  // A count stored at the last level is kept in storedChildCount but not followed, so ChildCount()
  // is 0 there.
  if (level == last) return true;

  // Every child needs at least its record and its own child count; a count
  // that the bytes left cannot hold is corrupt and must not size anything.
  // Nor may the nodes cost more memory than the tree's bytes allow: small
  // records take several times their size in memory.
  const std::uint64_t childBytes = static_cast<std::uint64_t>(shape.sizes[static_cast<std::size_t>(level) + 1]) + 4;
  // The sign test comes first because a negative count would become huge in the cast. Dividing
  // avoids an overflowing product: with child records of 20 bytes, childBytes is 24 and 240 bytes
  // left admit at most 10 children.
  if (node.storedChildCount < 0 || static_cast<std::uint64_t>(node.storedChildCount) > in.Left() / childBytes ||
      !budget.Take(node.storedChildCount, NodeMemory(shape, level + 1))) {
    AlertBox("Error reading children");
    return false;
  }
  node.children.reserve(static_cast<std::size_t>(node.storedChildCount));
  // The recursion goes one level deeper per call and stops at the last level, so its depth is at
  // most kMaxLevels.
  for (std::int32_t k = 0; k < node.storedChildCount; ++k) {
    node.children.emplace_back();
    if (!ReadOneLevel(node.children.back(), in, level + 1, shape, budget)) return false;
  }
  return true;
}

}  // namespace

void PatchMasterTree::Clear() {
  swap_ = false;
  levelCount_ = 0;
  levelSizes_.clear();
  root_ = TreeNode{};
}

bool PatchMasterTree::Load(BinaryFile& file, std::uint64_t start, std::uint64_t end, ReadBudget* budget) {
  Clear();
  // An end taken from a bundle may lie past the real file; cutting it keeps Left(), and the limits
  // computed from it, to bytes that exist.
  end = std::min<std::uint64_t>(end, file.GetLength());
  BoundedReader in(file, start, end);
  char magic[4];
  if (!in.Read(magic, sizeof magic)) {
    AlertBox("Could not read 4 bytes at start");
    return false;
  }
  bool swap;
  // The magic is the word "Tree" written as a 32-bit number, so its reversed spelling marks a
  // little-endian file, which needs no swap.
  if (std::memcmp(magic, "eerT", 4) == 0) {
    swap = false;
  } else if (std::memcmp(magic, "Tree", 4) == 0) {
    swap = true;
  } else {
    AlertBox("3-Error: File does not start with Tree !");
    return false;
  }
  std::int32_t levels = 0;
  if (!in.ReadInt(levels, swap)) {
    AlertBox("Could not read Nlevels");
    return false;
  }
  // Must precede the vector below, whose length comes straight from the file.
  if (levels <= 0 || levels > kMaxLevels) {
    AlertBox("5-Error: number of level either <= 0 or too large!");
    return false;
  }
  std::vector<std::int32_t> sizes(static_cast<std::size_t>(levels));
  for (std::int32_t& size : sizes) {
    if (!in.ReadInt(size, swap)) {
      AlertBox(" could not read sizes");
      return false;
    }
    // Every level has a record; with none, each node would be four bytes
    // of the file but many times that in memory.
    if (size <= 0) {
      AlertBox(size < 0 ? "Negative record size in tree" : "Record size 0 in tree");
      return false;
    }
  }
  // Built in a local, so a failure halfway leaves the members as Clear() set them.
  TreeNode root;
  ReadBudget ownBudget(in.Left());
  // This message follows the more specific one that ReadOneLevel has already shown.
  if (!ReadOneLevel(root, in, 0, TreeShape{swap, sizes}, budget ? *budget : ownBudget)) {
    AlertBox("Could not read tree");
    return false;
  }
  swap_ = swap;
  levelCount_ = levels;
  levelSizes_ = std::move(sizes);
  root_ = std::move(root);
  return true;
}

const PatchMasterTree::TreeNode* PatchMasterTree::Child(const TreeNode* node, int index, const char* message) const {
  // Accepting null lets callers chain steps without tests, and a lookup that fails early shows at
  // most one message. The pointer returned leads into root_ and is valid only until the next Load.
  if (!node || node->record.empty() || node->children.empty()) return nullptr;
  if (index < 0 || index >= node->ChildCount()) {
    if (message) AlertBox(message);
    return nullptr;
  }
  return &node->children[static_cast<std::size_t>(index)];
}

template <typename Record>
bool PatchMasterTree::CopyOut(const TreeNode* node, Record& out) const {
  // On failure `out` keeps its old contents, so callers must test the result.
  if (!node || node->record.empty()) return false;
  CopyPatchMasterRecord(node->record, out.bytes.data(), Record::kCapacity, Record::kSwaps, swap_);
  return true;
}

bool PatchMasterTree::GetTrace(int group, int series, int sweep, int trace, PatchMasterTraceRecord& out) const {
  if (IsEmpty()) return false;
  const TreeNode* node = Child(&root_, group, "group too large");
  node = Child(node, series, "series too large");
  node = Child(node, sweep, "sweep too large");
  return CopyOut(Child(node, trace, nullptr), out);
}

bool PatchMasterTree::GetSweep(int group, int series, int sweep, PatchMasterSweepRecord& out) const {
  if (IsEmpty()) return false;
  const TreeNode* node = Child(&root_, group, "group too large");
  node = Child(node, series, "series too large");
  return CopyOut(Child(node, sweep, "sweep too large"), out);
}

bool PatchMasterTree::GetSeries(int group, int series, PatchMasterSeriesRecord& out) const {
  if (IsEmpty()) return false;
  const TreeNode* node = Child(&root_, group, "group too large");
  return CopyOut(Child(node, series, "series too large"), out);
}

bool PatchMasterTree::GetStimulation(int stimulation, PatchMasterStimulationRecord& out, int* channelCount) const {
  if (IsEmpty()) return false;
  const TreeNode* node = Child(&root_, stimulation, "stim too large");
  if (!CopyOut(node, out)) return false;
  // Written only on success; the count is of the channels read into the tree.
  if (channelCount) *channelCount = node->ChildCount();
  return true;
}

int PatchMasterTree::GetSegmentCount(int stimulation, int channel) const {
  if (IsEmpty()) return 0;
  const TreeNode* node = Child(&root_, stimulation, "stim too large");
  node = Child(node, channel, "chan too large");
  // 0 stands both for a channel that is not there and for one without segments.
  return node && !node->record.empty() ? node->ChildCount() : 0;
}

bool PatchMasterTree::GetStimSegment(int stimulation, int channel, int segment, PatchMasterSegmentRecord& out) const {
  if (IsEmpty()) return false;
  const TreeNode* node = Child(&root_, stimulation, "stim too large");
  node = Child(node, channel, "chan too large");
  return CopyOut(Child(node, segment, nullptr), out);
}
