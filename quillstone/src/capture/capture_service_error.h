#pragma once

#include "util/error.h"

#include <exception>

namespace quillstone {

// How a screen capture fails, with the text the user is shown.
class CaptureServiceError : public Error {
public:
    enum class Code { cancelled, unavailable, noPreviousRegion, encoding, permissionRequired };

    explicit CaptureServiceError(Code code) : code_(code) {}
    // A cancel with what made it (the key or button the person used, the
    // change that ended the selection): kept with the capture's ticket, so
    // that every cancel can be explained. Not part of the error's identity.
    static CaptureServiceError cancelledBy(const QString& cause) {
        CaptureServiceError error(Code::cancelled);
        error.cause_ = cause;
        return error;
    }
    Code code() const { return code_; }
    const QString& cause() const { return cause_; }
    QString description() const override;

    // True when `error` says that the display may not be captured: our own
    // permissionRequired, which the X11 back end also raises when it cannot
    // capture (no X11 display, or a Wayland session).
    static bool isPermissionDenied(const std::exception& error);
    static bool isPermissionDenied(const std::exception_ptr& error);

    friend bool operator==(const CaptureServiceError& a, const CaptureServiceError& b) {
        return a.code_ == b.code_;
    }

private:
    Code code_;
    QString cause_;
};

}  // namespace quillstone
