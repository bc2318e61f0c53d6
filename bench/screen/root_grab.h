/*
 * Grab makes a shared-memory XImage the size of one rectangle and attaches it to the X server.
 * Each take() refills it from the root window at the rectangle's origin. copy() keeps a frame, and
 * same_as() compares the current one with a kept frame. The segment is marked for removal once it
 * is attached, so it lasts only while attached.
 */
#pragma once
// A rectangle of an X server's root window read through shared memory, for
// the benchmarks that watch what reaches the screen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <vector>

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// One rectangle of the root window, read through shared memory.
class Grab {
public:
    Grab(Display* display, const Rect& rect) : display_(display), rect_(rect)
    {
        const int screen = DefaultScreen(display);
        image_ = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                 ZPixmap, nullptr, &shm_, unsigned(rect.w), unsigned(rect.h));
        // The segment is bytes_per_line times height, the same figure size() uses for copies and
        // comparisons.
        shm_.shmid = shmget(IPC_PRIVATE, std::size_t(image_->bytes_per_line) * std::size_t(rect.h), IPC_CREAT | 0600);
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        XShmAttach(display, &shm_);
        // Syncing first makes the server attach before IPC_RMID marks the segment for removal.
        XSync(display, False);
        shmctl(shm_.shmid, IPC_RMID, nullptr);
    }
    ~Grab()
    {
        XShmDetach(display_, &shm_);
        // The data pointer is cleared so that XDestroyImage leaves the shared memory to shmdt.
        image_->data = nullptr;
        XDestroyImage(image_);
        shmdt(shm_.shmaddr);
    }
    Grab(const Grab&) = delete;
    Grab& operator=(const Grab&) = delete;

    void take() { XShmGetImage(display_, DefaultRootWindow(display_), image_, rect_.x, rect_.y, AllPlanes); }
    std::size_t size() const { return std::size_t(image_->bytes_per_line) * std::size_t(rect_.h); }
    const char* data() const { return image_->data; }
    std::vector<char> copy() const { return {data(), data() + size()}; }
    // other must hold at least size() bytes, such as a copy() of this same Grab.
    bool same_as(const std::vector<char>& other) const { return std::memcmp(data(), other.data(), size()) == 0; }
    int bytes_per_line() const { return image_->bytes_per_line; }
    const Rect& rect() const { return rect_; }

private:
    Display* display_;
    Rect rect_;
    XShmSegmentInfo shm_{};
    XImage* image_ = nullptr;
};

