// The memory manager of the application object: byte, int and double arrays
// from the heap, and a table of blocks that the Memory page shows.
#pragma once

#include <cstdint>
#include <vector>

class MemMan {
 public:
  static constexpr unsigned kMaxBlocks = 2000;
  static constexpr int kMinBlockSize = 500000;
  static constexpr int kListCapacity = 100;

  MemMan();
  ~MemMan();
  MemMan(const MemMan&) = delete;
  MemMan& operator=(const MemMan&) = delete;

  // Opens the next block of at least n bytes (and not smaller than the
  // previous block); null after an alert when all blocks are in use.
  void* New(unsigned n);
  void* Alloc(int n);
  int* AllocInts(int n);
  double* AllocDoubles(int n);
  int Free(void* p);

  unsigned Count() const { return count_; }
  int BlockSize(unsigned i) const { return blocks_[i].size; }
  int UsedCount(unsigned i) const { return blocks_[i].used; }
  int ListCapacity(unsigned i) const { return kListCapacity; }
  int Offset(unsigned block, int k) const { return blocks_[block].offsets[k]; }
  int RecordedSize(unsigned block, int k) const { return blocks_[block].sizes[k]; }

 private:
  struct Block {
    int size = 0;
    std::vector<unsigned char> memory;
    std::vector<int> offsets;
    std::vector<int> sizes;
    int used = 0;
  };
  unsigned count_ = 0;
  std::vector<Block> blocks_;
};
