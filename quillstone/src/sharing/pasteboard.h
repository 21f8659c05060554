#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace quillstone {

// One clipboard item: its representations, each a MIME type and its bytes, in
// the order a reader should prefer them.
struct PasteboardItem {
    std::vector<std::pair<QString, QByteArray>> representations;

    void set(const QString& mimeType, const QByteArray& data) { representations.emplace_back(mimeType, data); }
    const QByteArray* data(const QString& mimeType) const {
        for (const auto& [type, bytes] : representations) {
            if (type == mimeType) return &bytes;
        }
        return nullptr;
    }
};

// The system clipboard as the core sees it. The application supplies the real
// one; tests supply a fake.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Replaces the whole clipboard content by `item` in one call (never by
    // clearing first, so a refused write leaves the previous content in
    // place). False when the clipboard refused it.
    virtual bool write(const PasteboardItem& item) = 0;
};

}  // namespace quillstone
