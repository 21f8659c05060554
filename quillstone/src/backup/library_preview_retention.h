#pragma once

#include "backup/preview_retention.h"

#include <functional>

namespace quillstone {

class NotebookStore;

// Preview retention over an open library: the protection set and the image
// asset rows come from its store, the check of an asset's original from
// `originalVerifies` (the image store's verification of the original file
// against its asset row).
class LibraryPreviewRetention : public PreviewRetentionLibrary {
public:
    LibraryPreviewRetention(NotebookStore& store, std::function<bool(const QString& assetID)> originalVerifies);

    void read(const std::function<void(PreviewRetentionReader&)>& fn) override;
    void write(const std::function<void(PreviewRetentionReader&)>& fn) override;
    bool originalVerifies(const QString& assetID) override;

private:
    NotebookStore& store_;
    std::function<bool(const QString&)> originalVerifies_;
};

}  // namespace quillstone
