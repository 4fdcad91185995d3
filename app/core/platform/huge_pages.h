#pragma once
// Advice for large, short-lived buffers that are filled from end to end (an
// answer as it arrives, a list as it is built): backed by 2 MB pages where
// the system allows it, so that filling one takes a page fault every 2 MB
// rather than every 4 KB. Page faults dominate the cost of a fresh buffer of
// tens of megabytes, and more so in a virtual machine.
#include <QtGlobal>

namespace orvo {

// Buffers smaller than this are not worth the advice.
inline constexpr qsizetype kHugePageAdviceFrom = 2 * 1024 * 1024;

// Advises the whole 2 MB pages inside [data, data + bytes); does nothing
// elsewhere than on Linux or for a small buffer. Call it before the buffer
// is written: pages already touched stay as they are.
void preferHugePages(void *data, qsizetype bytes);

} // namespace orvo
