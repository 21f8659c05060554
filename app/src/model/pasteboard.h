#pragma once

#include <QString>

namespace glimmerpad {

// The system clipboard as the models use it; the platform layer implements
// it and tests replace it.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Empties the clipboard.
    virtual void clearContents() = 0;
    // Puts `text` on the clipboard as plain text; false when it was refused.
    virtual bool writeString(const QString& text) = 0;
};

}  // namespace glimmerpad
