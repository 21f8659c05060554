#pragma once

#include "util/error.h"

namespace glimmerpad {

// Why a small settings file could not be used: something other than a
// regular file stands at its name, or its content is not what it must be
// (malformed, of another version, or larger than any such file can be).
class SettingsFileError : public quillstone::Error {
public:
    enum class Code { invalidFileName, corruptFile };

    explicit SettingsFileError(Code code) : code_(code) {}
    Code code() const { return code_; }
    QString description() const override;

    bool operator==(const SettingsFileError& other) const { return code_ == other.code_; }

private:
    Code code_;
};

}  // namespace glimmerpad
