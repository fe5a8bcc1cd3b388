// The pictures of the tree pane and its buttons, drawn in code: the five
// tree icons (by their icon resource ids) and the "Data to paste" bitmap.
#pragma once

#include "platform/Picture.h"

namespace tree_pictures {

inline constexpr int kRootIcon = 132;
inline constexpr int kSeriesAllChangedIcon = 133;
inline constexpr int kEntryIcon = 134;
inline constexpr int kChangedEntryIcon = 135;
inline constexpr int kSeriesIcon = 136;
inline constexpr int kDataToPasteBitmap = 181;

// Icons are 13 x 13, the bitmap 38 x 48. An unknown id gives an empty picture.
platform::Picture ResourcePicture(int id);

}  // namespace tree_pictures
