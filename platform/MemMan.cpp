/*
 * Hands out memory in two separate ways: a table of blocks that lives as long as the object, and
 * plain heap arrays that the caller gives back through Free. Only New adds to the table, so the
 * heap arrays do not show up in Count or BlockSize.
 */
#include "platform/MemMan.h"

#include <new>

#include "platform/MessageBoxes.h"

MemMan::MemMan() {
  blocks_.reserve(16);
  New(kMinBlockSize);
  // New recorded one entry in this first block; the count goes back to 0 so that the block starts
  // with nothing in use.
  blocks_[0].used = 0;
}

MemMan::~MemMan() = default;

void* MemMan::New(unsigned n) {
  if (count_ >= kMaxBlocks) {
    AlertBox("no more free blocks in MemMan::New");
    return nullptr;
  }
  long long size = n >= static_cast<unsigned>(kMinBlockSize) ? static_cast<long long>(n) : kMinBlockSize;
  // After a block of 600000 bytes, a request for 100 is first raised to 500000 and then to 600002.
  if (count_ > 0 && size < blocks_[count_ - 1].size) size = static_cast<long long>(blocks_[count_ - 1].size) + 2;
  if (size > INT32_MAX) throw std::bad_alloc();
  Block block;
  block.size = static_cast<int>(size);
  block.memory.resize(static_cast<std::size_t>(size));
  block.offsets.assign(kListCapacity, 0);
  block.sizes.assign(kListCapacity, 0);
  block.used = 1;
  block.offsets[0] = 0;
  block.sizes[0] = static_cast<int>(n);
  blocks_.push_back(std::move(block));
  ++count_;
  return blocks_[count_ - 1].memory.data() + blocks_[count_ - 1].offsets[0];
}

void* MemMan::Alloc(int n) {
  if (n == 0) return nullptr;
  if (n < 0) throw std::bad_alloc();
  return ::operator new(static_cast<std::size_t>(n));
}

int* MemMan::AllocInts(int n) {
  if (n <= 0) return nullptr;
  return static_cast<int*>(::operator new(sizeof(int) * static_cast<std::size_t>(n)));
}

double* MemMan::AllocDoubles(int n) {
  if (n <= 0) return nullptr;
  return static_cast<double*>(::operator new(sizeof(double) * static_cast<std::size_t>(n)));
}

int MemMan::Free(void* p) {
  ::operator delete(p);
  return 1;
}
