// The lab acquisition format's reader of the load path (file type 9).
#pragma once

#include "formats/Dispatch.h"

// One series per series of the file, one entry per sweep with all channels.
// Sweeps without data points are left out, and said so in one alert for the
// whole file; a series left without sweeps is left out too, and a file
// without any sweep that holds points is refused. 1, or -1 after a failed
// read (a declined range warning included).
int ReadKoPulseFile(ReadRequest& request);
