// The lists of the lab acquisition format: the records of one kind (the
// file's series, a series' sweeps, a stimulation's segments, gap-free
// parameters) in file order. The chain holds its records by value, so it
// owns them and they go, in order, with it.
#pragma once

#include <utility>
#include <vector>

namespace lab {

template <typename T>
class ListObject {
 public:
  ListObject() = default;

  // Number of records; 0 for the empty chain.
  int Count() const { return static_cast<int>(nodes_.size()); }
  bool IsEmpty() const { return nodes_.empty(); }
  // The last record; null for the empty chain.
  T* Last() { return nodes_.empty() ? nullptr : &nodes_.back(); }
  const T* Last() const { return nodes_.empty() ? nullptr : &nodes_.back(); }

  // Links `chain` behind the last record and returns this chain. Appending
  // an empty chain leaves this one as it was; appending to an empty chain
  // makes this chain the appended one.
  ListObject& Append(ListObject&& chain) {
    if (nodes_.empty()) {
      nodes_ = std::move(chain.nodes_);
    } else {
      for (T& node : chain.nodes_) nodes_.push_back(std::move(node));
    }
    chain.nodes_.clear();
    return *this;
  }
  // Appends one record and returns it.
  T& Add(T node) {
    nodes_.push_back(std::move(node));
    return nodes_.back();
  }
  void Clear() { nodes_.clear(); }

  T& operator[](int i) { return nodes_.at(static_cast<std::size_t>(i)); }
  const T& operator[](int i) const { return nodes_.at(static_cast<std::size_t>(i)); }
  auto begin() { return nodes_.begin(); }
  auto end() { return nodes_.end(); }
  auto begin() const { return nodes_.begin(); }
  auto end() const { return nodes_.end(); }

 private:
  std::vector<T> nodes_;
};

}  // namespace lab
