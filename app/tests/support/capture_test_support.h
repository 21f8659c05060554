#pragma once

#include "capture/capture_service_error.h"
#include "time_scale.h"

#include <QFuture>
#include <QTest>
#include <optional>

namespace glimmerpad::testing {

// Waits (running the event loop) until `future` finishes; false on timeout.
template <typename T>
bool finish(QFuture<T>& future, int ms = 5000) {
    return QTest::qWaitFor([&] { return future.isFinished(); }, quillstone::testing::scaled(ms));
}

// The CaptureServiceError code a finished future failed with, if any.
template <typename T>
std::optional<quillstone::CaptureServiceError::Code> failure(QFuture<T>& future) {
    try {
        future.waitForFinished();
        if constexpr (!std::is_void_v<T>) (void)future.result();
    } catch (const quillstone::CaptureServiceError& error) {
        return error.code();
    } catch (...) {
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace glimmerpad::testing
