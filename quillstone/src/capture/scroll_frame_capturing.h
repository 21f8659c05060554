#pragma once

#include <QByteArray>
#include <QFuture>

namespace quillstone {

// Source of the frames of one scrolling capture. Both calls are made on the GUI
// thread, one frame at a time.
class ScrollFrameCapturing {
public:
    virtual ~ScrollFrameCapturing() = default;

    // Yields the PNG bytes of one frame. The first frame (`first` true) lets the
    // user choose the region; every later frame captures the same region again
    // without any user interface.
    virtual QFuture<QByteArray> captureFrame(bool first) = 0;

    // Ends a running captureFrame as soon as possible.
    virtual void cancel() = 0;
};

}  // namespace quillstone
