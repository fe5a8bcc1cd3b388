// An owning pointer that copies its object with it: for optional parts of a
// record that are too big to keep inline in every element of a table.
#pragma once

#include <memory>
#include <utility>

template <typename T>
class ValuePtr {
 public:
  ValuePtr() = default;
  explicit ValuePtr(T value) : p_(std::make_unique<T>(std::move(value))) {}
  ValuePtr(const ValuePtr& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
  ValuePtr(ValuePtr&&) noexcept = default;
  ValuePtr& operator=(const ValuePtr& other) {
    if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
    return *this;
  }
  ValuePtr& operator=(ValuePtr&&) noexcept = default;

  explicit operator bool() const { return p_ != nullptr; }
  T* get() const { return p_.get(); }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  T& emplace() {
    p_ = std::make_unique<T>();
    return *p_;
  }
  void reset() { p_.reset(); }

  friend bool operator==(const ValuePtr& a, const ValuePtr& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }

 private:
  std::unique_ptr<T> p_;
};
