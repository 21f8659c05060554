#pragma once

#include "capture/capture_mode.h"

#include <QByteArray>
#include <QFuture>

namespace quillstone {

// Takes one capture as PNG bytes. Both calls are made on the GUI thread.
class ScreenCapturing {
public:
    virtual ~ScreenCapturing() = default;

    // Yields the bytes of one complete PNG image or fails with a
    // CaptureServiceError, a platform error passed through, or Cancelled when
    // the wait is cancelled. `delay` is whole seconds waited after the selection
    // is made and before the pixels are taken; below 1 means no wait.
    virtual QFuture<QByteArray> capture(CaptureMode mode, int delay) = 0;

    // Called as a capture is asked for, before the caller puts any window of
    // its own away: the capture that follows in this pass of the event loop
    // begins from the screen as the person sees it now.
    virtual void beginAtPress() {}

    // Makes the running capture end with CaptureServiceError::cancelled as soon
    // as it can; with nothing running the next capture starts uncancelled.
    virtual void cancel() = 0;
};

}  // namespace quillstone
