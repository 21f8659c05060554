#include "platform/x11/x11_grab_memory.h"

#include "capture/capture_service_error.h"
#include "platform/x11/x11_reply.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

namespace glimmerpad {

using quillstone::CaptureServiceError;

// The mapping of the segment, gone with the last image that shows it.
struct X11GrabSegment {
    void* address = nullptr;
    std::size_t size = 0;
    ~X11GrabSegment() { shmdt(address); }
};

// A part of a segment lent to one image (and its copies).
struct X11GrabPart {
    std::shared_ptr<X11GrabSegment> segment;
    std::size_t offset = 0;
    std::size_t size = 0;
};

namespace {

CaptureServiceError unavailable() { return CaptureServiceError(CaptureServiceError::Code::unavailable); }

// The padding byte of depth-24 pixels is undefined; Qt wants 0xff there.
void makeOpaque(quint32* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) pixels[i] |= 0xff000000u;
}

// Copies packed 32-bit rows into `image` and returns a copy of it (sharing
// its pixels). The padding byte of depth-24 pixels is undefined; Qt wants
// 0xff there, set in the same pass.
QImage copyRows(QImage& image, const uchar* source) {
    if (image.isNull()) throw CaptureServiceError(CaptureServiceError::Code::encoding);
    const int width = image.width();
    const bool opaque = image.format() == QImage::Format_RGB32;
    for (int y = 0; y < image.height(); ++y) {
        const auto* from = reinterpret_cast<const quint32*>(source) + std::size_t(width) * y;
        auto* to = reinterpret_cast<quint32*>(image.scanLine(y));
        if (opaque) {
            for (int x = 0; x < width; ++x) to[x] = from[x] | 0xff000000u;
        } else {
            std::memcpy(to, from, std::size_t(width) * 4);
        }
    }
    return image;
}

// An image over `pixels`, which keeps `part` lent until it and its copies
// are gone (on any thread); null where none could be made.
QImage imageOverPart(uchar* pixels, QSize size, QImage::Format format, std::shared_ptr<X11GrabPart> part) {
    auto* holder = new std::shared_ptr<X11GrabPart>(std::move(part));
    QImage image(
        pixels, size.width(), size.height(), size.width() * 4, format,
        [](void* info) { delete static_cast<std::shared_ptr<X11GrabPart>*>(info); }, holder);
    if (image.isNull()) delete holder;
    return image;
}

}  // namespace

X11GrabMemory::X11GrabMemory(xcb_connection_t* c, xcb_window_t root, const QRect& rootRect, bool shared)
    : c_(c), root_(root), rootRect_(rootRect), shared_(shared) {}

X11GrabMemory::~X11GrabMemory() { releaseSegment(); }

void X11GrabMemory::releaseSegment() {
    if (shmSeg_) xcb_shm_detach(c_, shmSeg_);
    shmSeg_ = 0;
    segment_.reset();
    lent_.clear();
}

void X11GrabMemory::release() {
    releaseSegment();
    frame_ = QImage();
}

void X11GrabMemory::prepare() {
    reserve(0);
    touchSegment();
}

// The segment a picture of the screen is read into: the screen and, beside
// it, half as much again for the windows beneath ours, so that pressing over
// another window does not make it anew (and its pages with it).
std::size_t X11GrabMemory::pictureBytes() const {
    return std::size_t(rootRect_.width()) * std::size_t(rootRect_.height()) * 4 * 3 / 2;
}

void X11GrabMemory::reserve(std::size_t bytes) { ensureSegment(std::max(bytes, pictureBytes())); }

// Makes the segment at least `size` bytes, its pages in place on both sides
// before any grab reads into it.
bool X11GrabMemory::ensureSegment(std::size_t size) {
    if (!shared_) return false;
    if (segment_ && segment_->size >= size) return true;
    releaseSegment();
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return (shared_ = false);
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return (shared_ = false);
    }
    const xcb_shm_seg_t seg = xcb_generate_id(c_);
    xcb_generic_error_t* error = xcb_request_check(c_, xcb_shm_attach_checked(c_, seg, id, 0));
    // Once the server holds it, the segment goes away with the last detach.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(address);
        return (shared_ = false);
    }
    shmSeg_ = seg;
    segment_ = std::make_shared<X11GrabSegment>();
    segment_->address = address;
    segment_->size = size;
#ifdef MADV_POPULATE_WRITE
    // The pages made in one call (an older kernel refuses, harmless).
    ::madvise(address, size, MADV_POPULATE_WRITE);
#endif
    warmSegment();
    return true;
}

// Looks at each page of the segment once from this side. On a virtual
// machine the call that makes the pages still leaves a fault a page (5–10 µs
// each) to the first pass over them: 20 ms for a pair of 1920 × 1080
// screens, within the first press after start.
void X11GrabMemory::touchSegment() const {
    if (!segment_) return;
    const auto* bytes = static_cast<const volatile unsigned char*>(segment_->address);
    const std::size_t page = std::size_t(std::max(::sysconf(_SC_PAGESIZE), 1024L));
    unsigned char sum = 0;
    for (std::size_t offset = 0; offset < segment_->size; offset += page) sum = sum + bytes[offset];
    static_cast<void>(sum);
}

// The server writes each page of a new segment for the first time as a read
// fills it, a fault of its own (about 20 µs a page on a virtual machine:
// 90 ms for a 3840 × 1080 screen), all within that one request, while no
// other program is served and, inside a grab, while the server is held. A
// new segment is first written here a slice at a time, each slice a round
// trip of its own, so that the server serves every other program between
// them; the reads that follow find it ready.
void X11GrabMemory::warmSegment() {
    constexpr std::size_t kSliceBytes = std::size_t(1) << 20;
    const std::size_t row = std::size_t(rootRect_.width()) * 4;
    const std::size_t rowsPerSlice = std::clamp<std::size_t>(kSliceBytes / row, 1, std::size_t(rootRect_.height()));
    for (std::size_t offset = 0; offset + 4 <= segment_->size;) {
        std::size_t width = std::size_t(rootRect_.width());
        std::size_t rows = std::min(rowsPerSlice, (segment_->size - offset) / row);
        if (rows == 0) {
            rows = 1;
            width = (segment_->size - offset) / 4;
        }
        std::free(xcb_shm_get_image_reply(
            c_,
            xcb_shm_get_image(c_, root_, 0, 0, std::uint16_t(width), std::uint16_t(rows), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, std::uint32_t(offset)),
            nullptr));
        offset += width * rows * 4;
    }
}

// The first part of `bytes` that no living image shows, or nothing.
std::optional<std::size_t> X11GrabMemory::freeOffset(std::size_t bytes) {
    std::erase_if(lent_, [](const std::weak_ptr<X11GrabPart>& part) { return part.expired(); });
    std::vector<std::pair<std::size_t, std::size_t>> taken;
    for (const std::weak_ptr<X11GrabPart>& weak : lent_)
        if (const std::shared_ptr<X11GrabPart> part = weak.lock()) taken.emplace_back(part->offset, part->size);
    std::sort(taken.begin(), taken.end());
    std::size_t offset = 0;
    for (const auto& [start, length] : taken) {
        if (start >= offset + bytes) break;
        offset = std::max(offset, start + length);
    }
    if (offset + bytes > segment_->size) return std::nullopt;
    return offset;
}

QImage& X11GrabMemory::frameFor(QSize size, QImage::Format format) {
    if (frame_.size() != size || frame_.format() != format || !frame_.isDetached()) frame_ = QImage(size, format);
    return frame_;
}

QImage X11GrabMemory::grab(xcb_drawable_t drawable, const QRect& r, bool alpha) {
    if (r.isEmpty()) throw unavailable();
    const QImage::Format format = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const std::size_t bytes = std::size_t(r.width()) * std::size_t(r.height()) * 4;
    // While every part of the segment is shown by a living image, the
    // pixels come over the connection and through a copy.
    std::optional<std::size_t> offset;
    if (ensureSegment(std::max(bytes, pictureBytes()))) offset = freeOffset(bytes);
    if (offset) {
        FreeReply reply(xcb_shm_get_image_reply(
            c_,
            xcb_shm_get_image(c_, drawable, std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(r.width()),
                              std::uint16_t(r.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_,
                              std::uint32_t(*offset)),
            nullptr));
        if (!reply) throw unavailable();
        return lend(*offset, bytes, r.size(), format);
    }
    FreeReply reply(xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, std::int16_t(r.x()), std::int16_t(r.y()),
                      std::uint16_t(r.width()), std::uint16_t(r.height()), ~0u),
        nullptr));
    if (!reply || std::size_t(xcb_get_image_data_length(reply.get())) < bytes) throw unavailable();
    return copyRows(frameFor(r.size(), format), xcb_get_image_data(reply.get()));
}

// The image over a part of the segment the server has just filled; the part
// is lent until the image and its copies are gone (on any thread).
QImage X11GrabMemory::lend(std::size_t offset, std::size_t bytes, QSize size, QImage::Format format) {
    auto part = std::make_shared<X11GrabPart>(X11GrabPart{segment_, offset, bytes});
    lent_.push_back(part);
    auto* pixels = static_cast<uchar*>(segment_->address) + offset;
    QImage image = imageOverPart(pixels, size, format, std::move(part));
    if (image.isNull()) throw CaptureServiceError(CaptureServiceError::Code::encoding);
    if (format == QImage::Format_RGB32) makeOpaque(reinterpret_cast<quint32*>(pixels), bytes / 4);
    return image;
}

X11GrabMemory::PendingRead X11GrabMemory::ask(xcb_drawable_t drawable, const QRect& r, bool alpha) {
    PendingRead read;
    read.rect = r;
    read.format = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const std::size_t bytes = std::size_t(r.width()) * std::size_t(r.height()) * 4;
    if (segment_ && shmSeg_)
        if (const std::optional<std::size_t> offset = freeOffset(bytes)) {
            read.part = std::make_shared<X11GrabPart>(X11GrabPart{segment_, *offset, bytes});
            lent_.push_back(read.part);
            read.shared = xcb_shm_get_image(c_, drawable, std::int16_t(r.x()), std::int16_t(r.y()),
                                            std::uint16_t(r.width()), std::uint16_t(r.height()), ~0u,
                                            XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, std::uint32_t(*offset));
            return read;
        }
    read.plain = xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, std::int16_t(r.x()), std::int16_t(r.y()),
                               std::uint16_t(r.width()), std::uint16_t(r.height()), ~0u);
    return read;
}

QImage X11GrabMemory::collect(PendingRead& read) {
    const std::size_t bytes = std::size_t(read.rect.width()) * std::size_t(read.rect.height()) * 4;
    if (read.part) {
        FreeReply reply(xcb_shm_get_image_reply(c_, read.shared, nullptr));
        std::shared_ptr<X11GrabPart> part = std::move(read.part);
        if (!reply) return {};
        auto* pixels = static_cast<uchar*>(part->segment->address) + part->offset;
        QImage image = imageOverPart(pixels, read.rect.size(), read.format, std::move(part));
        if (image.isNull()) return {};
        if (read.format == QImage::Format_RGB32) makeOpaque(reinterpret_cast<quint32*>(pixels), bytes / 4);
        return image;
    }
    FreeReply reply(xcb_get_image_reply(c_, read.plain, nullptr));
    if (!reply || std::size_t(xcb_get_image_data_length(reply.get())) < bytes) return {};
    QImage image(read.rect.size(), read.format);
    if (image.isNull()) return {};
    return copyRows(image, xcb_get_image_data(reply.get()));
}

}  // namespace glimmerpad
