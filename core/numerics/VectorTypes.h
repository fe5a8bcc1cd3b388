// GCC vector types of W doubles (and W 32-bit ints) for the hot loops; W = 1
// is the scalar remainder. A function compiled for a wider instruction set
// maps them onto its registers, a narrower one splits them.
#pragma once

#include <cstdint>

namespace numerics {

template <int W>
struct VectorTypes;

#define VUD_VECTOR_TYPES(W)                                                  \
  template <>                                                                \
  struct VectorTypes<W> {                                                    \
    typedef double Double __attribute__((vector_size(W * sizeof(double))));  \
    typedef int32_t Int __attribute__((vector_size(W * sizeof(int32_t))));   \
  };
VUD_VECTOR_TYPES(1)
VUD_VECTOR_TYPES(2)
VUD_VECTOR_TYPES(4)
VUD_VECTOR_TYPES(8)
#undef VUD_VECTOR_TYPES

}  // namespace numerics
