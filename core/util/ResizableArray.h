// A small growable array: Resize never shrinks the buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

template <typename T>
class ResizableArray {
 public:
  ResizableArray() = default;
  ~ResizableArray() { Free(); }
  ResizableArray(const ResizableArray&) = delete;
  ResizableArray& operator=(const ResizableArray&) = delete;

  // Makes the array hold n elements; grows the buffer to exactly n when it
  // is smaller, copying the first `count` elements when keep is set.
  void Resize(int n, bool keep) {
    if (n < 0) n = 0;
    // After Free the buffer is gone whatever capacity says.
    if (capacity < n || data == nullptr) {
      T* buffer = new T[static_cast<std::size_t>(n)];
      if (keep && data) std::copy(data, data + std::min(count, n), buffer);
      delete[] data;
      data = buffer;
      capacity = n;
    }
    count = n;
  }
  // Releases the buffer; count and capacity stay as they were.
  void Free() {
    delete[] data;
    data = nullptr;
  }
  T& operator[](int i) { return data[i]; }
  const T& operator[](int i) const { return data[i]; }

  T* data = nullptr;
  int count = 0;
  int capacity = 0;
};
