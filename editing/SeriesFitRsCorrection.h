// The series-resistance correction of series-fit points. A current y
// measured through a series resistance R flows at the reached voltage
// Vc = V - 1000 R y (mV, with y in A) instead of the commanded V; assuming
// a current proportional to the distance from the reversal potential Erev,
// the current at V is
//
//   y' = y (V - Erev) / (Vc - Erev)
//
// V is each point's x when the x values are segment voltages, else the
// holding voltage. Points whose Vc lies within 1e-4 mV of Erev keep y.
#pragma once

class Recording;
class SeriesFitRecord;

struct SeriesFitRsCorrection {
  double resistance = 0.0;  // ohm
  double voltage = 0.0;     // holding voltage, mV
  double reversal = 0.0;    // mV
  // Each entry's fitted Rs (results slot 106) where it is above 1e-10 ohm.
  bool useFittedRs = false;
};

// Whether the record has points to correct.
bool CanCorrectSeriesFitForRs(const SeriesFitRecord& record);
// With x voltages that are all equal (within 1e-10), that voltage is the
// holding voltage: it goes into the record's rsVoltage and is returned
// through `voltage`; true then.
bool CommonVoltageOfPoints(SeriesFitRecord& record, double& voltage);

// Corrects every y of the record (all from the old values) and marks the
// record corrected. A point whose entry (firstEntry + i) is not in the
// recording, as pasted points may be, takes the given resistance.
void CorrectSeriesFitForRs(SeriesFitRecord& record, const Recording& recording, const SeriesFitRsCorrection& c);
