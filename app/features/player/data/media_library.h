#pragma once
// libmpv is opened at run time rather than linked: it brings a couple of
// hundred libraries with it (codecs, scripting, subtitles), and loading them
// takes longer than everything else before the first frame. The load starts
// on a worker as soon as the process takes over and runs while the window
// and the screens are prepared; the first use of libmpv waits for it. The
// library's C functions are provided here and forward to the loaded ones.

namespace orvo {

#ifdef _WIN32
// Linked as usual on Windows.
inline void startLoadingMediaLibrary() {}
inline bool mediaLibraryLoaded() { return true; }
#else
// Starts opening libmpv on a worker thread; later calls do nothing.
void startLoadingMediaLibrary();

// Waits until libmpv is open (starting the load if nobody has). False, with
// the loader's reason on standard error once, when it cannot be opened or
// lacks a function this program calls.
bool mediaLibraryLoaded();
#endif

} // namespace orvo
