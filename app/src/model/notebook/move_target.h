#pragma once

#include "store/records.h"

#include <QString>

namespace glimmerpad {

// A work together with the name of its project: an entry of the move menus,
// of the recent works and of the work matches of a search. Its identity is the
// work's identifier.
struct MoveTarget {
    quillstone::Work work;
    QString projectName;

    const QString& id() const { return work.id; }
    bool operator==(const MoveTarget&) const = default;
};

}  // namespace glimmerpad
