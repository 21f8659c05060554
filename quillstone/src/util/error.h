#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace quillstone {

// Base of every error the core throws. Subclasses carry an enum class Code,
// their payload, and a fixed Korean description shown to the user.
class Error : public std::exception {
public:
    ~Error() override = default;

    // The user-facing text of this error.
    virtual QString description() const = 0;

    const char* what() const noexcept override;

private:
    mutable QByteArray what_;
};

// The fixed text shown for a failure that is none of our errors (a library's
// exception, an allocation failure): its own message is English and may be
// internal, so it is never shown.
QString unexpectedErrorText();

// The user-facing text of `error`: the description of one of our errors,
// otherwise unexpectedErrorText().
QString errorDescription(const std::exception& error);

}  // namespace quillstone
