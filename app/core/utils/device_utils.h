#pragma once
// Layout rules that follow from the window's size (not from the device).
#include <QSizeF>

namespace orvo {
// The television-style layout suits a window whose shorter side is strictly
// above 600 logical pixels. A size that is not a number does not.
bool televisionLayoutFor(QSizeF logicalSize);
} // namespace orvo
