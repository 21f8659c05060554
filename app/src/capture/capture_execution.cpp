#include "capture/capture_execution.h"

#include "capture/boot_clock_sleep.h"

#include <variant>

namespace glimmerpad {

CaptureExecution::CaptureExecution(QObject* parent) : QObject(parent) {}

QFuture<QByteArray> CaptureExecution::perform(const UnifiedCaptureSelection& selection, int delay,
                                              CheckCancellation checkCancellation, Wait wait, Resolve resolve) {
    QFuture<void> waited;
    try {
        waited = delay < 1 ? QtFuture::makeReadyFuture() : wait ? wait(delay) : sleepOnBootClock(delay);
    } catch (...) {
        // A wait that fails before it returns ends the capture the same way.
        waited = QtFuture::makeExceptionalFuture(std::current_exception());
    }
    return waited
        .then(this,
              [checkCancellation, resolve] {
                  checkCancellation();
                  return resolve();
              })
        .unwrap()
        .then(this,
              [selection, checkCancellation](const CaptureExecutionSource& source) {
                  checkCancellation();
                  // Nothing is taken from a display or window that changed meanwhile.
                  selection.validate(source.displays, source.windows);
                  return source.render();
              })
        .unwrap()
        .then(this, [this, selection, checkCancellation](const QByteArray& bytes) {
            checkCancellation();
            if (const auto* region = std::get_if<quillstone::CaptureRegion>(&selection.target)) lastRegion_ = *region;
            return bytes;
        });
}

}  // namespace glimmerpad
