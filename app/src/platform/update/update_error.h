#pragma once

#include "util/error.h"

namespace glimmerpad {

// Why an update check or installation ended without a new version in place.
class UpdateError : public quillstone::Error {
public:
    enum class Code {
        network,        // no answer, an HTTP status other than 200
        insecure,       // not HTTPS, or a redirect
        tooLarge,       // over the size cap or the feed's size
        badSignature,   // the feed's Ed25519 signature does not hold
        malformedFeed,  // the feed is not the expected JSON
        upToDate,       // the feed's version is not newer than the running one
        replayedFeed,   // the feed is older than one this copy accepted before
        futureFeed,     // the feed is dated more than a day ahead of the clock
        checksum,       // the archive's size or SHA-256 differs from the feed
        unsafeArchive,  // an absolute, "..", linked or escaping entry
        install,        // the new version could not be put in place
    };

    explicit UpdateError(Code code) : code_(code) {}
    Code code() const { return code_; }
    QString description() const override;
    bool operator==(const UpdateError& other) const { return code_ == other.code_; }

private:
    Code code_;
};

}  // namespace glimmerpad
