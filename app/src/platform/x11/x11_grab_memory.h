#pragma once

#include <QImage>
#include <QRect>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace glimmerpad {

struct X11GrabPart;
struct X11GrabSegment;

// Where the pixels of grabs land: one MIT-SHM segment the server writes into,
// reused from grab to grab, or, where shared memory is unavailable (or not
// wanted, or every part of the segment is lent), the connection itself and a
// copy.
//
// An image handed out shows its part of the segment without a copy, and the
// part is not written again while any copy of that image lives: the overlay's
// snapshots of every display fit side by side, and a press touches no memory
// that an earlier press has not already touched. The mapping goes with the
// last image that shows it (images may die on any thread); the server's side
// with release() or this object.
//
// Only drawables of depth 24 or 32 are read, 32 bits a pixel; depth-24
// pixels come opaque (their padding byte set). Every call but the images'
// end is made on the thread that owns the connection, which outlives this.
class X11GrabMemory {
public:
    // `shared`: the server has MIT-SHM and the caller wants it.
    X11GrabMemory(xcb_connection_t* c, xcb_window_t root, const QRect& rootRect, bool shared);
    ~X11GrabMemory();
    X11GrabMemory(const X11GrabMemory&) = delete;
    X11GrabMemory& operator=(const X11GrabMemory&) = delete;

    // Whether pixels travel through shared memory (false for good once the
    // server refused a segment).
    bool shared() const { return shared_; }

    // The pixels of `r` (the drawable's coordinates) now. Throws
    // CaptureServiceError unavailable where the server gives none (or `r`
    // is empty), encoding where no image could be made.
    QImage grab(xcb_drawable_t drawable, const QRect& r, bool alpha);

    // A read the server has been asked for, whose reply is still to come:
    // many go out at once (with the server held), and the replies are taken
    // once it is let go.
    struct PendingRead {
        QRect rect;
        QImage::Format format = QImage::Format_RGB32;
        std::shared_ptr<X11GrabPart> part;  // where the server writes it, or none (over the connection)
        xcb_shm_get_image_cookie_t shared{};
        xcb_get_image_cookie_t plain{};
    };
    // Makes room in the segment for reads of `bytes` in all, sent together.
    void reserve(std::size_t bytes);
    // Asks for the pixels of `r` without waiting for them; a part of the
    // segment is held for them at once.
    PendingRead ask(xcb_drawable_t drawable, const QRect& r, bool alpha);
    // The pixels a read asked for; null where the server did not give them.
    QImage collect(PendingRead& read);

    // Makes the segment (for a picture of the screen) before the first
    // press, and looks at each of its pages once from this side.
    void prepare();
    // Lets the segment go on both sides (images still showing it keep the
    // mapping), and the reused image of the copies.
    void release();

private:
    bool ensureSegment(std::size_t size);
    void warmSegment();
    void touchSegment() const;
    void releaseSegment();
    std::optional<std::size_t> freeOffset(std::size_t bytes);
    QImage& frameFor(QSize size, QImage::Format format);
    QImage lend(std::size_t offset, std::size_t bytes, QSize size, QImage::Format format);
    std::size_t pictureBytes() const;

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    QRect rootRect_;
    bool shared_ = false;
    xcb_shm_seg_t shmSeg_ = 0;
    std::shared_ptr<X11GrabSegment> segment_;
    std::vector<std::weak_ptr<X11GrabPart>> lent_;
    // The image that last came through a copy; reused when nobody holds it
    // any more.
    QImage frame_;
};

}  // namespace glimmerpad
