// The process-wide ABF 1.8 header template of the ABF writer: a complete
// 8192-byte header (the 6144 bytes of the 1.8 layout, then zeros) for one
// episodic channel "IN 0" in pA with data from block 16, built in code. The
// writer fills in the fields that describe each file and relies on the
// template for all others.
#pragma once

#include <cstddef>

constexpr std::size_t kAbfHeaderTemplateSize = 8192;

// Builds the template and sets its fixed fields; later calls do nothing
// until FreeAbfHeaderTemplate. The id names the template (177 for the main
// frame's); there is only one.
void InitAbfHeaderTemplate(int resourceId = 177);
void FreeAbfHeaderTemplate();
// The template's bytes; null while it is not initialised.
unsigned char* AbfHeaderTemplate();
