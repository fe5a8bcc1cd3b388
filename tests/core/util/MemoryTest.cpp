/*
 * Exercises three kinds of storage: the MemMan block table, the offset-indexed NrUtils arrays and
 * ResizableArray. The checks look at layout and bookkeeping as well as values, since callers index
 * across rows and reuse buffers. Where a failure shows a message, a ScriptedBackend is installed
 * first to record it in place of a real window.
 */
#include <gtest/gtest.h>

#include "platform/MemMan.h"
#include "core/util/NrUtils.h"
#include "core/util/ResizableArray.h"
#include "platform/scripted/ScriptedBackend.h"

TEST(MemMan, BlockTableGrowsAsDescribed) {
  MemMan m;
  ASSERT_EQ(m.Count(), 1u);
  EXPECT_EQ(m.BlockSize(0), 500000);
  EXPECT_EQ(m.UsedCount(0), 0);
  // Each New adds a block even when an earlier one has room, so the three calls make blocks 1, 2
  // and 3. Blocks start at 500000 and grow for a larger request, and a small request after that
  // still gets a large block.
  EXPECT_NE(m.New(100), nullptr);
  EXPECT_EQ(m.BlockSize(1), 500000);
  m.New(600000);
  EXPECT_EQ(m.BlockSize(2), 600000);
  m.New(100);
  EXPECT_EQ(m.BlockSize(3), 600002);
  EXPECT_EQ(m.RecordedSize(3, 0), 100);
  EXPECT_EQ(m.UsedCount(3), 1);
}

TEST(MemMan, AllocationsOfNothingAreNull) {
  MemMan m;
  EXPECT_EQ(m.Alloc(0), nullptr);
  EXPECT_EQ(m.AllocInts(0), nullptr);
  EXPECT_EQ(m.AllocInts(-3), nullptr);
  EXPECT_EQ(m.AllocDoubles(-1), nullptr);
  double* d = m.AllocDoubles(10);
  d[9] = 1;
  EXPECT_EQ(m.Free(d), 1);
  // Freeing null counts as success, so the null results above can be passed on without a check.
  EXPECT_EQ(m.Free(nullptr), 1);
}

TEST(MemMan, RunsOutOfBlocksWithAnAlert) {
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  MemMan m;
  // Starts at 1 because a new MemMan already has block 0; kMaxBlocks - 1 calls fill the table.
  for (unsigned i = 1; i < MemMan::kMaxBlocks; ++i) ASSERT_NE(m.New(1), nullptr);
  EXPECT_EQ(m.New(1), nullptr);
  EXPECT_EQ(m.Count(), MemMan::kMaxBlocks);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");
  EXPECT_EQ(ui.Messages()[0].text, "no more free blocks in MemMan::New");
}

TEST(NrUtils, OffsetIndexedStorageIsContiguous) {
  // Both bounds are inclusive, so this holds five elements, v[1] to v[5]. The free call is given
  // the same bounds.
  double* v = dvector(1, 5);
  for (int i = 1; i <= 5; ++i) v[i] = i;
  free_dvector(v, 1, 5);
  double* w = dvector(0, 4);
  w[0] = w[4] = 1;
  free_dvector(w, 0, 4);

  double** m = dmatrix(1, 3, 1, 4);
  EXPECT_EQ(&m[2][1], &m[1][4] + 1);
  // Two rows of four columns lie between the elements, 2 * 4 = 8.
  EXPECT_EQ(&m[3][1], &m[1][1] + 8);
  free_dmatrix(m, 1, 3, 1, 4);

  dcomplex** c = cmatrix(1, 2, 0, 2);
  for (int i = 1; i <= 2; ++i)
    for (int j = 0; j <= 2; ++j) EXPECT_EQ(c[i][j], dcomplex(0, 0));
  free_cmatrix(c, 1, 2, 0, 2);

  int** im = imatrix(0, 1, 0, 1);
  im[1][1] = 3;
  free_imatrix(im, 0, 1, 0, 1);

  double*** t = f3tensor(1, 2, 1, 3, 1, 4);
  EXPECT_EQ(&t[1][2][1], &t[1][1][4] + 1);
  // The last element of one slice is followed directly by the first of the next, so the whole
  // tensor is one run of 24 doubles.
  EXPECT_EQ(&t[2][1][1], &t[1][3][4] + 1);
  t[2][3][4] = 5;
  free_f3tensor(t, 1, 2, 1, 3, 1, 4);
}

TEST(NrUtils, NrerrorReportsAndThrows) {
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  EXPECT_THROW(nrerror("singular matrix"), NumericalError);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].caption, "Error in nrutils");
  EXPECT_EQ(ui.Messages()[0].text, "singular matrix");
  // An impossible size fails through nrerror instead of handing out a short block.
  EXPECT_THROW(dvector(1, 1L << 62), NumericalError);
}

TEST(ResizableArray, GrowsOnlyWhenNeeded) {
  ResizableArray<int> a;
  a.Resize(10, false);
  for (int i = 0; i < 10; ++i) a[i] = i;
  // Shrinking lowers the count but keeps the buffer of 10, so growing back to 5 needs no new
  // memory and pointers into it stay valid.
  a.Resize(3, true);
  EXPECT_EQ(a.capacity, 10);
  int* before = a.data;
  a.Resize(5, true);
  EXPECT_EQ(a.data, before);
  EXPECT_EQ(a.count, 5);
  EXPECT_EQ(a[4], 4) << "elements beyond the old count keep what the buffer held";

  ResizableArray<double> b;
  b.Resize(3, false);
  b[0] = 1;
  b[1] = 2;
  b[2] = 3;
  b.Resize(4, true);
  EXPECT_EQ(b.capacity, 4);
  EXPECT_EQ(b[2], 3);
  b.Free();
  EXPECT_EQ(b.data, nullptr);
  // Free drops the buffer but not the count, so a count above zero does not prove that there is
  // data.
  EXPECT_EQ(b.count, 4);
  b.Resize(2, false);  // after Free the buffer is made again, never used while null
  ASSERT_NE(b.data, nullptr);
  b[1] = 7;
}
