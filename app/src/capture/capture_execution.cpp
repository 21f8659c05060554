#include "capture/capture_execution.h"

#include "capture/boot_clock_sleep.h"
#include "capture/capture_service_error.h"

#include <QCoreApplication>
#include <QPointer>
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
    // Each step resumes on the GUI thread through the application object, never
    // through this object: Qt asserts when a continuation's context is gone
    // before the step before it ends. An execution that went meanwhile ends
    // the capture as cancelled.
    QObject* gui = QCoreApplication::instance();
    const QPointer<CaptureExecution> self(this);
    const auto stillHere = [self] {
        if (!self)
            throw quillstone::CaptureServiceError::cancelledBy(QStringLiteral("캡처 실행이 중간에 사라졌습니다."));
    };
    return waited
        .then(gui,
              [stillHere, checkCancellation, resolve] {
                  stillHere();
                  checkCancellation();
                  return resolve();
              })
        .unwrap()
        .then(gui,
              [stillHere, selection, checkCancellation](const CaptureExecutionSource& source) {
                  stillHere();
                  checkCancellation();
                  // Nothing is taken from a display or window that changed meanwhile.
                  selection.validate(source.displays, source.windows);
                  return source.render();
              })
        .unwrap()
        .then(gui, [self, stillHere, selection, checkCancellation](const QByteArray& bytes) {
            stillHere();
            checkCancellation();
            if (const auto* region = std::get_if<quillstone::CaptureRegion>(&selection.target)) self->lastRegion_ = *region;
            return bytes;
        });
}

}  // namespace glimmerpad
