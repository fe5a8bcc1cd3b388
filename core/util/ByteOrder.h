// Byte order: loading and storing numbers of a given byte order from bytes,
// the swaps the big-endian readers use, and FieldReader, the one checked way
// to take named fields out of a header record.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "Vud assumes a little-endian machine");

template <typename T>
T LoadLE(const void* bytes) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

template <typename T>
void StoreLE(void* bytes, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(bytes, &value, sizeof(T));
}

template <typename T>
T ReverseBytes(T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  unsigned char b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
  std::memcpy(&value, b, sizeof(T));
  return value;
}

template <typename T>
T LoadBE(const void* bytes) {
  return ReverseBytes(LoadLE<T>(bytes));
}

template <typename T>
T LoadOrder(const void* bytes, bool bigEndian) {
  return bigEndian ? LoadBE<T>(bytes) : LoadLE<T>(bytes);
}

// The program's named swaps.
std::int32_t ByteSwapInt(std::int32_t value);
float* ByteSwapFloat(float* value);
void ByteSwapShortArray(std::int16_t* values, long long n);
// A big-endian double from its two 32-bit words as read from the file: the
// high half is the first word byte-reversed, the low half the second.
double ByteSwapDouble(std::uint32_t first, std::uint32_t second);

// Named fields of a record at fixed offsets. A field that lies (partly)
// beyond the record's end is absent, never read past it.
class FieldReader {
 public:
  FieldReader(const void* data, std::size_t size, bool bigEndian = false)
      : data_(static_cast<const unsigned char*>(data)), size_(size), bigEndian_(bigEndian) {}

  std::size_t Size() const { return size_; }
  bool BigEndian() const { return bigEndian_; }
  bool Has(std::size_t offset, std::size_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  template <typename T>
  std::optional<T> Get(std::size_t offset) const {
    if (!Has(offset, sizeof(T))) return std::nullopt;
    return LoadOrder<T>(data_ + offset, bigEndian_);
  }
  template <typename T>
  T GetOr(std::size_t offset, T fallback) const {
    auto v = Get<T>(offset);
    return v ? *v : fallback;
  }
  std::optional<std::int8_t> I8(std::size_t o) const { return Get<std::int8_t>(o); }
  std::optional<std::uint8_t> U8(std::size_t o) const { return Get<std::uint8_t>(o); }
  std::optional<std::int16_t> I16(std::size_t o) const { return Get<std::int16_t>(o); }
  std::optional<std::uint16_t> U16(std::size_t o) const { return Get<std::uint16_t>(o); }
  std::optional<std::int32_t> I32(std::size_t o) const { return Get<std::int32_t>(o); }
  std::optional<std::uint32_t> U32(std::size_t o) const { return Get<std::uint32_t>(o); }
  std::optional<std::int64_t> I64(std::size_t o) const { return Get<std::int64_t>(o); }
  std::optional<float> F32(std::size_t o) const { return Get<float>(o); }
  std::optional<double> F64(std::size_t o) const { return Get<double>(o); }
  // `length` bytes as text, cut at the first NUL; absent when out of the record.
  std::optional<std::string> Text(std::size_t offset, std::size_t length) const;
  const unsigned char* Bytes(std::size_t offset, std::size_t length) const {
    return Has(offset, length) ? data_ + offset : nullptr;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  bool bigEndian_;
};
