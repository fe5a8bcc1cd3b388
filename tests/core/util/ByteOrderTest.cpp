/*
 * Checks byte swapping and bounded field reads on small hand-made records, in both byte orders.
 */
#include "core/util/ByteOrder.h"

#include <gtest/gtest.h>

TEST(ByteOrder, SwapsOfTheBigEndianReaders) {
  const unsigned char one[8] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
  // Loaded little-endian, the words are 0x0000F03F and 0; swapping has to restore the high word
  // first to give 1.0.
  EXPECT_EQ(ByteSwapDouble(LoadLE<std::uint32_t>(one), LoadLE<std::uint32_t>(one + 4)), 1.0);
  EXPECT_EQ(LoadBE<double>(one), 1.0);
  EXPECT_EQ(ByteSwapInt(0x01020304), 0x04030201);
  std::int16_t shorts[2] = {0x0102, -2};
  ByteSwapShortArray(shorts, 2);
  EXPECT_EQ(shorts[0], 0x0201);
  EXPECT_EQ(shorts[1], static_cast<std::int16_t>(0xFEFF));
  float f = 1.0f;
  ByteSwapFloat(&f);
  ByteSwapFloat(&f);
  EXPECT_EQ(f, 1.0f);
}

TEST(ByteOrder, FieldReaderNeverReadsPastTheRecord) {
  const unsigned char rec[6] = {1, 0, 0, 0, 'h', 'i'};
  FieldReader le(rec, sizeof rec);
  EXPECT_EQ(le.I32(0).value(), 1);
  EXPECT_FALSE(le.I32(3).has_value());
  EXPECT_FALSE(le.F64(0).has_value());
  // SIZE_MAX + 2 wraps to 1, so a bounds check on that sum would let this read through.
  EXPECT_FALSE(le.I16(SIZE_MAX).has_value());
  EXPECT_EQ(le.Text(4, 2).value(), "hi");
  EXPECT_FALSE(le.Text(4, 3).has_value());
  FieldReader be(rec, sizeof rec, true);
  EXPECT_EQ(be.I32(0).value(), 0x01000000);
  // Two bytes at offset 5 end at 7, past the 6-byte record, so the fallback comes back.
  EXPECT_EQ(be.GetOr<std::int16_t>(5, -7), -7);
}
