// A dense matrix in one block with an array of row pointers, so that it can
// be handed to routines that take "rows" (double**) while the storage stays
// owned, copyable and sized once.
#pragma once

#include <cstddef>
#include <vector>

template <typename T>
class RowMatrix {
 public:
  RowMatrix() = default;
  RowMatrix(int rows, int columns) { Resize(rows, columns); }
  RowMatrix(const RowMatrix& other) : rows_(other.rows_), columns_(other.columns_), data_(other.data_) { Link(); }
  RowMatrix& operator=(const RowMatrix& other) {
    if (this == &other) return *this;
    rows_ = other.rows_;
    columns_ = other.columns_;
    data_ = other.data_;
    Link();
    return *this;
  }
  // A moved vector keeps its buffer, so the row pointers stay valid.
  RowMatrix(RowMatrix&&) noexcept = default;
  RowMatrix& operator=(RowMatrix&&) noexcept = default;

  // Keeps the contents when the shape is unchanged; otherwise all zeros.
  void Resize(int rows, int columns) {
    if (rows == rows_ && columns == columns_) return;
    rows_ = rows;
    columns_ = columns;
    data_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), T{});
    Link();
  }
  void Release() {
    rows_ = columns_ = 0;
    data_ = {};
    pointers_ = {};
  }
  void Fill(const T& value) { data_.assign(data_.size(), value); }

  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  T** RowPointers() { return pointers_.data(); }
  const T* const* RowPointers() const { return pointers_.data(); }
  T* operator[](int i) { return pointers_[static_cast<std::size_t>(i)]; }
  const T* operator[](int i) const { return pointers_[static_cast<std::size_t>(i)]; }

 private:
  void Link() {
    pointers_.resize(static_cast<std::size_t>(rows_));
    for (int i = 0; i < rows_; ++i)
      pointers_[static_cast<std::size_t>(i)] = data_.data() + static_cast<std::size_t>(i) * columns_;
  }

  int rows_ = 0;
  int columns_ = 0;
  std::vector<T> data_;
  std::vector<T*> pointers_;
};
