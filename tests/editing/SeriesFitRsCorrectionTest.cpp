// The series-resistance correction of series-fit points.
#include "editing/SeriesFitRsCorrection.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/recording/Recording.h"
#include "core/recording/SeriesFitRecord.h"

namespace {

// AllocTables sizes the tables, and entryCount is then set by hand so that the single series
// covers all n entries.
Recording Entries(int n) {
  Recording r;
  r.AllocTables(n, 1);
  r.GetSeries(0).entryCount = n;
  return r;
}

// The count comes from x alone, so y must hold at least as many values. pointCount is set before
// AllocPoints, which is given no size, and the arrays are written only after it.
SeriesFitRecord Points(const std::vector<double>& x, const std::vector<double>& y, bool voltages) {
  SeriesFitRecord r;
  r.valid = 1;
  r.pointCount = static_cast<int>(x.size());
  r.AllocPoints();
  for (std::size_t i = 0; i < x.size(); ++i) {
    r.x[i] = x[i];
    r.y[i] = y[i];
  }
  r.xIsVoltage = voltages;
  return r;
}

TEST(SeriesFitRsCorrection, Cases) {
  struct Case {
    const char* what;
    std::vector<double> x, y;
    bool voltages;
    SeriesFitRsCorrection c;
    std::vector<double> corrected;
  };
  const Case cases[] = {
      // Vc = -100 + 20 = -80 mV: y (-100 - 0) / (-80 - 0).
      {"holding voltage", {1.0}, {-2e-9}, false, {1e7, -100.0, 0.0, false}, {-2.5e-9}},
      {"x as voltage", {-100.0, 50.0}, {-2e-9, 1e-9}, true, {1e7, 0.0, 0.0, false}, {-2.5e-9, 1e-9 * 50 / 40}},
      // Vc = -60 - 1000 R y lands within 1e-4 mV of the reversal.
      {"at the reversal", {-60.0}, {-6e-9 + 1e-17}, true, {1e7, 0.0, 0.0, false}, {-6e-9 + 1e-17}},
  };
  const Recording rec = Entries(3);
  for (const Case& c : cases) {
    SeriesFitRecord r = Points(c.x, c.y, c.voltages);
    CorrectSeriesFitForRs(r, rec, c.c);
    // The tolerance is absolute: 1e-20 A on currents of about 1e-9 A, roughly eleven digits. The
    // point at the reversal must come back unscaled, since dividing by its tiny Vc would blow it
    // up.
    for (std::size_t i = 0; i < c.corrected.size(); ++i) EXPECT_NEAR(r.y[i], c.corrected[i], 1e-20) << c.what;
    EXPECT_EQ(r.rsCorrected, 1) << c.what;
    EXPECT_EQ(r.x, c.x) << c.what;
  }
}

TEST(SeriesFitRsCorrection, FittedResistancePerEntry) {
  Recording rec = Entries(3);
  // Column 106 holds the fitted resistance in ohms; rows count from 0, so this is the second
  // point's.
  rec.GetResults(1)[106] = 2e7;  // entry 2 of the points below: fitted; entry 1: 0
  SeriesFitRecord r = Points({-100.0, -100.0, -100.0}, {-2e-9, -2e-9, -2e-9}, false);
  // Point i takes the resistance of entry firstEntry + i.
  r.firstEntry = 0;
  SeriesFitRsCorrection c{1e7, -100.0, 0.0, true};
  CorrectSeriesFitForRs(r, rec, c);
  EXPECT_NEAR(r.y[0], -2.5e-9, 1e-20) << "fitted Rs 0: the dialog's";
  EXPECT_NEAR(r.y[1], -2e-9 * 100 / 60, 1e-20) << "fitted 2e7: Vc = -60";
  // One point with a fitted value is enough to set the mark.
  EXPECT_EQ(r.fittedRsUsed, 1);

  // Pasted points beyond the recording's entries take the dialog's value.
  SeriesFitRecord pasted = Points({-100.0, -100.0}, {-2e-9, -2e-9}, false);
  // The points now stand for entries 2 and 3; entry 2 has a fitted value of 0 and entry 3 does not
  // exist.
  pasted.firstEntry = 2;
  CorrectSeriesFitForRs(pasted, rec, c);
  EXPECT_NEAR(pasted.y[1], -2.5e-9, 1e-20);
  EXPECT_EQ(pasted.fittedRsUsed, 0);

  // Answering No to "already corrected" corrects the corrected values again.
  CorrectSeriesFitForRs(pasted, rec, {1e7, -100.0, 0.0, false});
  // From -2.5e-9 A the drop is 25 mV, so Vc = -75 mV and the value grows once more.
  EXPECT_NEAR(pasted.y[0], -2.5e-9 * 100 / 75, 1e-20);
}

TEST(SeriesFitRsCorrection, CommonVoltage) {
  SeriesFitRecord r = Points({-80.0, -80.0}, {1.0, 2.0}, true);
  double v = 0.0;
  EXPECT_TRUE(CommonVoltageOfPoints(r, v));
  EXPECT_EQ(v, -80.0);
  // The shared voltage is stored in the record as well as in v.
  EXPECT_EQ(r.rsVoltage, -80.0);
  SeriesFitRecord differ = Points({-80.0, -70.0}, {1.0, 2.0}, true);
  EXPECT_FALSE(CommonVoltageOfPoints(differ, v));
  SeriesFitRecord notVolts = Points({-80.0, -80.0}, {1.0, 2.0}, false);
  EXPECT_FALSE(CommonVoltageOfPoints(notVolts, v));
  EXPECT_FALSE(CanCorrectSeriesFitForRs(SeriesFitRecord{}));
}

}  // namespace
