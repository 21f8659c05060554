#pragma once

#include "backup/preview_retention.h"

namespace quillstone {

class CaptureStorage;

// Preview retention over an open library: the protection set and the image
// asset rows come from its store; an asset's original verifies when the file
// in "originals" inspects as the PNG its asset row records.
class LibraryPreviewRetention : public PreviewRetentionLibrary {
public:
    explicit LibraryPreviewRetention(CaptureStorage& storage);

    void read(const std::function<void(PreviewRetentionReader&)>& fn) override;
    void write(const std::function<void(PreviewRetentionReader&)>& fn) override;
    bool originalVerifies(const QString& assetID) override;

private:
    CaptureStorage& storage_;
};

}  // namespace quillstone
