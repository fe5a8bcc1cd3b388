// The plain summary of a loaded recording that tools/vud-dump prints and the
// reader tests compare with what independent readers report:
//   format <source-format code>
//   series <s> first <first entry> entries <count> channels <count> dt <s> segments <count>
//   entry <k> channel <c> points <n> scale <scale> first <v0> .. <v4> sum <sum>
// Values are sample x scale with the leak trace added back; numbers in the
// C library's %.10g form whatever the locale.
#pragma once

#include <string>

class Recording;

std::string DumpRecording(const Recording& recording);
