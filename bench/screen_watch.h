#pragma once
// Watches the X screen for changes a user would see: the screen is read
// through shared memory and compared with the previous reading; a reading
// that differs in more than a small share of its pixels is a change. A
// blinking text cursor or a busy spinner stays below that share; a window
// appearing, a screen sliding in, a list filling do not.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

class ScreenWatch
{
public:
    // `share`: the fraction of the screen's pixels that must differ.
    explicit ScreenWatch(double share = 0.005) : m_share(share)
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display || !XShmQueryExtension(m_display))
            return;
        const int screen = DefaultScreen(m_display);
        m_root = RootWindow(m_display, screen);
        m_width = DisplayWidth(m_display, screen);
        m_height = DisplayHeight(m_display, screen);
        m_image = XShmCreateImage(m_display, DefaultVisual(m_display, screen), DefaultDepth(m_display, screen),
                                  ZPixmap, nullptr, &m_shm, m_width, m_height);
        if (!m_image)
            return;
        m_shm.shmid = shmget(IPC_PRIVATE, size_t(m_image->bytes_per_line) * m_height, IPC_CREAT | 0600);
        m_shm.shmaddr = m_image->data = static_cast<char *>(shmat(m_shm.shmid, nullptr, 0));
        m_shm.readOnly = False;
        m_ok = m_shm.shmaddr != reinterpret_cast<char *>(-1) && XShmAttach(m_display, &m_shm);
        shmctl(m_shm.shmid, IPC_RMID, nullptr); // freed once both sides detach
    }
    ~ScreenWatch()
    {
        if (m_ok)
            XShmDetach(m_display, &m_shm);
        if (m_image) {
            if (m_shm.shmaddr && m_shm.shmaddr != reinterpret_cast<char *>(-1))
                shmdt(m_shm.shmaddr);
            m_image->data = nullptr;
            XDestroyImage(m_image);
        }
        if (m_display)
            XCloseDisplay(m_display);
    }
    ScreenWatch(const ScreenWatch &) = delete;
    ScreenWatch &operator=(const ScreenWatch &) = delete;

    bool ok() const { return m_ok; }

    // Takes the current reading as the one to compare with.
    void reset()
    {
        if (read())
            m_previous.assign(current(), current() + pixelCount());
    }

    // Reads the screen: true when it changed since the last reading.
    bool changed()
    {
        if (!read())
            return false;
        const uint32_t *now = current();
        if (m_previous.size() != size_t(pixelCount())) {
            m_previous.assign(now, now + pixelCount());
            return true;
        }
        long differing = 0;
        for (long i = 0; i < pixelCount(); ++i) {
            if ((now[i] & 0xFFFFFF) != (m_previous[size_t(i)] & 0xFFFFFF))
                ++differing;
        }
        m_previous.assign(now, now + pixelCount());
        return differing > long(m_share * double(pixelCount()));
    }

private:
    bool read() { return m_ok && m_image->bits_per_pixel == 32 && XShmGetImage(m_display, m_root, m_image, 0, 0, AllPlanes); }
    const uint32_t *current() const { return reinterpret_cast<const uint32_t *>(m_image->data); }
    long pixelCount() const { return long(m_width) * m_height; }

    double m_share;
    Display *m_display = nullptr;
    Window m_root = 0;
    int m_width = 0;
    int m_height = 0;
    XImage *m_image = nullptr;
    XShmSegmentInfo m_shm{};
    bool m_ok = false;
    std::vector<uint32_t> m_previous;
};
