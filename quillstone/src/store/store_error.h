#pragma once

#include "util/error.h"

#include <QString>

namespace quillstone {

// The error of every library-store operation. Two values are equal when they
// are the same case and, for notFound, carry the same identifier; the
// identifier is not part of the message.
class StoreError : public Error {
public:
    enum class Code {
        notFound,
        invalidName,
        // Within the characters a name may hold, beyond its UTF-16 units
        // (emoji sequences, stacked combining marks).
        nameTooLong,
        invalidOrder,
        invalidDestination,
        invalidTransition,
        reviewRequired,
        staleRevision,
        missingImage,
        pendingCapture,
    };

    explicit StoreError(Code code) : code_(code) {}
    static StoreError notFound(QString identifier) { return StoreError(Code::notFound, std::move(identifier)); }

    Code code() const { return code_; }
    // The identifier of notFound; empty for the other cases.
    const QString& identifier() const { return identifier_; }
    QString description() const override;

    bool operator==(const StoreError& other) const {
        return code_ == other.code_ && (code_ != Code::notFound || identifier_ == other.identifier_);
    }

private:
    StoreError(Code code, QString identifier) : code_(code), identifier_(std::move(identifier)) {}

    Code code_;
    QString identifier_;
};

}  // namespace quillstone
