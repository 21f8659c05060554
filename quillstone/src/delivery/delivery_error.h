#pragma once

#include "util/error.h"

#include <QString>
#include <utility>

namespace quillstone {

// The delivery engine's own failures, each with a fixed Korean text.
class DeliveryError : public Error {
public:
    enum class Code { notOwned, remoteChanged, resultUnconfirmed, emptySelection };

    explicit DeliveryError(Code code) : code_(code) {}
    Code code() const { return code_; }
    QString description() const override;

    friend bool operator==(const DeliveryError& a, const DeliveryError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

// Stored delivery JSON (a plan or a list of uploads) that does not decode:
// not JSON, a required key missing or null, a value of the wrong type, an
// unknown kind or policy name. `detail` says which, for logs and tests.
class DeliveryJsonError : public Error {
public:
    explicit DeliveryJsonError(QString detail) : detail_(std::move(detail)) {}
    const QString& detail() const { return detail_; }
    QString description() const override;

private:
    QString detail_;
};

}  // namespace quillstone
