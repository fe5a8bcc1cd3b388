// A fixed-size array of plain values that starts as all zero bytes without
// anyone writing them: the memory comes from calloc, which hands out fresh
// zero pages for large blocks, so the parts never touched cost no memory.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>

template <typename T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T>, "zero bytes must be a valid value");

 public:
  ZeroedArray() = default;
  ZeroedArray(ZeroedArray&& other) noexcept : data_(std::move(other.data_)), size_(other.size_) { other.size_ = 0; }
  ZeroedArray& operator=(ZeroedArray&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = other.size_;
    other.size_ = 0;
    return *this;
  }

  // n zero values; an empty array when the heap refuses.
  static ZeroedArray Make(std::size_t n) {
    ZeroedArray array;
    if (n == 0) return array;
    array.data_.reset(static_cast<T*>(std::calloc(n, sizeof(T))));
    if (array.data_) array.size_ = n;
    return array;
  }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T& operator[](std::size_t i) { return data_.get()[i]; }
  const T& operator[](std::size_t i) const { return data_.get()[i]; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> data_;
  std::size_t size_ = 0;
};
