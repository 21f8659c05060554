#pragma once

#include "util/error.h"

#include <cstdint>

namespace quillstone {

// The one error of everything that talks to the tracker. Its description is
// the fixed Korean text the views show; no case carries a server message.
// Two values are equal when they are the same case and, for rateLimited, carry
// the same number of seconds.
class LinearError : public Error {
public:
    enum class Code {
        rateLimited,          // status 429 or code "RATELIMITED"; carries seconds
        authentication,       // key refused locally, status 401, auth codes
        forbidden,            // status 403, code "FORBIDDEN"
        notFound,             // codes "ENTITY_NOT_FOUND", "NOT_FOUND"
        rejected,             // other GraphQL errors; a write the tracker refused
        invalidResponse,      // an answer that cannot be read strictly
        transport,            // the exchange failed, status 5xx
        destinationMismatch,  // account, team, project or parent differ from what was asked
        unsafeUpload,         // the upload answer failed its checks
    };

    explicit LinearError(Code code) : code_(code) {}
    static LinearError rateLimited(std::int64_t seconds) { return LinearError(Code::rateLimited, seconds); }

    Code code() const { return code_; }
    // The seconds of rateLimited; 0 for the other cases.
    std::int64_t seconds() const { return seconds_; }
    QString description() const override;

    friend bool operator==(const LinearError& a, const LinearError& b) {
        return a.code_ == b.code_ && (a.code_ != Code::rateLimited || a.seconds_ == b.seconds_);
    }

private:
    LinearError(Code code, std::int64_t seconds) : code_(code), seconds_(seconds) {}

    Code code_;
    std::int64_t seconds_ = 0;
};

// The credential store could not reach the system keyring.
class LinearCredentialError : public Error {
public:
    enum class Code { unavailable };

    explicit LinearCredentialError(Code code = Code::unavailable) : code_(code) {}
    Code code() const { return code_; }
    QString description() const override;

    friend bool operator==(const LinearCredentialError& a, const LinearCredentialError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

}  // namespace quillstone
