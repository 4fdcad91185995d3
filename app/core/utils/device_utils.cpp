/*
 * Decides the television layout from the window's logical size alone.
 */
#include "core/utils/device_utils.h"

#include <cmath>

namespace orvo {
bool televisionLayoutFor(QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    if (std::isnan(w) || std::isnan(h))
        return false;
    // 800×600 gives false, because 600 is not strictly above 600.
    return std::min(w, h) > 600.0;
}
} // namespace orvo
