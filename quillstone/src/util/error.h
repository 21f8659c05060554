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

}  // namespace quillstone
