#pragma once
#include <QSizeF>

namespace orvo {
// TV-sized layout: the shorter side of the window is strictly above 600
// logical pixels. A size that is not a number is not TV-sized.
bool isTV(QSizeF logicalSize);
} // namespace orvo
