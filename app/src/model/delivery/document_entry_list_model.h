#pragma once

#include "sharing/document_entry.h"

#include <QAbstractListModel>
#include <QSize>
#include <QString>
#include <vector>

namespace glimmerpad {

// The numbered entries of a shared document (ordinal, note, optional PNG) as
// list rows for the sheets that preview what a delivery sends. Nothing is
// decoded here: the image size comes from the PNG header, and views fetch
// previews through their cache under previewKey. GUI thread.
class DocumentEntryListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        OrdinalRole = Qt::UserRole + 1,  // int
        NoteRole,                        // QString, may be empty
        PngRole,                         // QByteArray, empty without an image
        ImageSizeRole,                   // QSize from the PNG header; invalid when none can be read
        PreviewKeyRole,                  // QString, unique to this list's entry
    };

    // `imageLabel` starts the accessible name of an entry's image (the
    // ordinal follows), e.g. "공유할 이미지 ".
    explicit DocumentEntryListModel(QString imageLabel = {}, QObject* parent = nullptr);

    // Replaces every row (a reset).
    void setEntries(std::vector<quillstone::DocumentEntry> entries);
    const std::vector<quillstone::DocumentEntry>& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Width and height of a PNG from its header, without decoding; invalid
    // when the bytes do not start with a PNG signature and header chunk.
    static QSize pngSize(const QByteArray& png);

private:
    QString imageLabel_;
    QString keyPrefix_;
    int generation_ = 0;
    std::vector<quillstone::DocumentEntry> entries_;
    std::vector<QSize> sizes_;
};

}  // namespace glimmerpad
