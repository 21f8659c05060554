#pragma once

#include "util/error.h"

namespace quillstone {

// Failures of the annotation model, its store and its renderer.
class AnnotationError : public Error {
public:
    enum class Code { invalidScene, imageMismatch, renderingFailed };

    explicit AnnotationError(Code code) : code_(code) {}
    Code code() const { return code_; }
    QString description() const override;

    friend bool operator==(const AnnotationError& a, const AnnotationError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

// The scene JSON could not be read: not JSON, a missing key, a value of the
// wrong type or an unknown tool. Decoding never validates the scene's rules.
class AnnotationDecodingError : public Error {
public:
    explicit AnnotationDecodingError(QString detail) : detail_(std::move(detail)) {}
    // What was wrong, in English, for tests; not shown to the user.
    const QString& detail() const { return detail_; }
    QString description() const override;

private:
    QString detail_;
};

}  // namespace quillstone
