#pragma once

#include "util/error.h"

namespace quillstone {

// A folder written for an agent no longer holds what was written there.
class AgentReferenceError : public Error {
public:
    enum class Code { changedFolder };

    explicit AgentReferenceError(Code code = Code::changedFolder) : code_(code) {}
    Code code() const { return code_; }
    QString description() const override;

    friend bool operator==(const AgentReferenceError& a, const AgentReferenceError& b) { return a.code_ == b.code_; }

private:
    Code code_;
};

}  // namespace quillstone
