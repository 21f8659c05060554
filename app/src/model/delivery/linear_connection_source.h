#pragma once

#include <QStringList>

namespace glimmerpad {

// Reads the stored Linear connections of one library. Made per library by
// LibraryControllerFactory; GUI thread only.
class LinearConnectionSource {
public:
    virtual ~LinearConnectionSource() = default;

    // The identifiers of the enabled connections, in the stored order (by
    // organisation name). Throws the store's error.
    virtual QStringList enabledConnectionIDs() = 0;
};

}  // namespace glimmerpad
