/*
 * Presents shared document entries as a flat, read-only list. setEntries replaces the rows and
 * measures the images once from their PNG headers, and data then answers from the two parallel
 * vectors. A prefix unique to the model and a counter raised on every replacement together form
 * the preview keys, so a cache shared between lists can tell their images apart.
 */
#include "model/delivery/document_entry_list_model.h"

#include <QUuid>
#include <QtEndian>

#include <utility>

namespace glimmerpad {

DocumentEntryListModel::DocumentEntryListModel(QString imageLabel, QObject* parent)
    : QAbstractListModel(parent),
      imageLabel_(std::move(imageLabel)),
      keyPrefix_(QStringLiteral("entry:") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char(':')) {}

void DocumentEntryListModel::setEntries(std::vector<quillstone::DocumentEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    // sizes_ must keep one element per entry, in the same order, because data indexes both with
    // the same row; an entry without an image gets an invalid size as its placeholder.
    sizes_.clear();
    sizes_.reserve(entries_.size());
    for (const quillstone::DocumentEntry& entry : entries_)
        sizes_.push_back(entry.png ? pngSize(*entry.png) : QSize());
    // New entries never meet the previews of earlier ones in the cache.
    ++generation_;
    endResetModel();
}

int DocumentEntryListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent reports none.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant DocumentEntryListModel::data(const QModelIndex& index, int role) const {
    // Rejects stale rows and foreign indexes before the unchecked vector access below.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const quillstone::DocumentEntry& entry = entries_[row];
    switch (role) {
    case OrdinalRole: return entry.ordinal;
    case NoteRole: return entry.note;
    case PngRole: return entry.png.value_or(QByteArray());
    case ImageSizeRole: return sizes_[row];
    case PreviewKeyRole:
        // The first row after the second setEntries call gets "entry:<uuid>:2:0"; the next call
        // turns the 2 into 3.
        return keyPrefix_ + QString::number(generation_) + QLatin1Char(':') + QString::number(row);
    case Qt::DisplayRole: return entry.note;
    case Qt::AccessibleTextRole:
        // The image label is used only when the size could be read, so an entry with unreadable
        // image bytes is announced by its number alone.
        return sizes_[row].isValid() ? imageLabel_ + QString::number(entry.ordinal) : QString::number(entry.ordinal);
    case Qt::AccessibleDescriptionRole: return entry.note;
    default: return {};
    }
}

QHash<int, QByteArray> DocumentEntryListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(OrdinalRole, "ordinal");
    names.insert(NoteRole, "note");
    names.insert(PngRole, "png");
    names.insert(ImageSizeRole, "imageSize");
    names.insert(PreviewKeyRole, "previewKey");
    return names;
}

QSize DocumentEntryListModel::pngSize(const QByteArray& png) {
    // Signature, then the first chunk: length 13, "IHDR", width, height.
    static const QByteArray head("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // 24 bytes are the 16 of the head plus 4 each for width and height, so both reads below stay
    // inside the array.
    if (png.size() < 24 || !png.startsWith(head)) return {};
    const auto* bytes = reinterpret_cast<const uchar*>(png.constData());
    const quint32 width = qFromBigEndian<quint32>(bytes + 16);
    const quint32 height = qFromBigEndian<quint32>(bytes + 20);
    // Zero is not a valid PNG dimension, and larger values would not fit the int that QSize holds.
    // Bytes 00 00 03 20 give a width of 800.
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) return {};
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

}  // namespace glimmerpad
