#pragma once

#include "model/delivery/linear_connection_source.h"

namespace quillstone {
class NotebookStore;
}

namespace glimmerpad {

// The enabled connections of a library's registry. `store` must outlive it.
class StoreLinearConnectionSource final : public LinearConnectionSource {
public:
    explicit StoreLinearConnectionSource(quillstone::NotebookStore& store) : store_(store) {}

    QStringList enabledConnectionIDs() override;

private:
    quillstone::NotebookStore& store_;
};

}  // namespace glimmerpad
