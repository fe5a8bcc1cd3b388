// Large arrays that are about to be written in full ask the kernel for huge
// pages: a 100 M sample recording otherwise costs 100 000 page faults, which
// take longer than reading the file.
#pragma once

#include <cstddef>

// Advises huge pages for the whole 2 MB pages inside [data, data + bytes);
// nothing happens where the system does not offer them.
void AdviseHugePages(const void* data, std::size_t bytes);
