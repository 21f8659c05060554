#pragma once

// A library in a temporary folder for recognition tests: a store, a stored
// original per capture, and stand-ins for the annotation layer.
#include "db/database.h"
#include "recognition/ocr_store.h"
#include "store/notebook_store.h"
#include "util/error.h"
#include "util/fs.h"
#include "util/identifiers.h"
#include "util/sha256.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

namespace ocrtest {

using namespace quillstone;

// What the stand-in scene reader throws for an unreadable scene.
class SceneError : public Error {
public:
    QString description() const override { return QStringLiteral("scene"); }
};

// Stands in for the annotation layer: the stored scene text is its own
// canonical form; without a row the scene is "blank:<w>x<h>"; the text
// "undecodable" cannot be read, and a scene that mentions "redact" must go with
// the item's redaction flag (and one that does not, without it).
inline QByteArray readScene(const QString& itemID, const OCRImage& image, bool hasRedaction, db::Transaction& db) {
    db::Statement s = db.prepare("SELECT sceneJSON FROM annotations WHERE itemID=?");
    s.bindAll(itemID);
    if (!s.step()) return QStringLiteral("blank:%1x%2").arg(image.width).arg(image.height).toUtf8();
    const QString scene = s.text(0);
    if (scene == QLatin1String("undecodable") || scene.contains(QLatin1String("redact")) != hasRedaction)
        throw SceneError();
    return scene.toUtf8();
}

inline QByteArray pngOf(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

inline QByteArray smallPng(QColor color = Qt::white) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(color);
    return pngOf(image);
}

struct Library {
    QTemporaryDir dir;
    NotebookStore store{QStringLiteral(":memory:")};
    OCRStore ocr{store, readScene};
    QString assetsRoot;
    Project project;
    Work work;

    Library() {
        assetsRoot = dir.filePath(QStringLiteral("assets"));
        makeDirectories(assetsRoot + QStringLiteral("/originals"));
        project = store.createProject(QStringLiteral("개인"));
        work = store.createWork(project.id, QStringLiteral("작업"));
    }

    template <class... Args>
    void exec(const char* sql, const Args&... args) {
        store.database().write([&](db::Transaction& tx) { tx.execute(sql, args...); });
    }

    std::int64_t count(const char* sql, const QString& arg = {}) {
        return store.database().read([&](db::Transaction& tx) {
            db::Statement s = tx.prepare(sql);
            if (!arg.isNull()) s.bindAll(arg);
            s.step();
            return s.integer(0);
        });
    }

    // A capture whose original `png` is stored and recorded with `status`.
    CaptureItem capture(const QByteArray& png = smallPng(), const QString& workID = {},
                        const QString& status = QStringLiteral("ready")) {
        const QString target = workID.isEmpty() ? work.id : workID;
        const QString assetID = newIdentifier();
        CaptureItem item = store.addItem(target, SourceKind::capture, QStringLiteral("메모"), assetID);
        exec("INSERT INTO capture_tickets (id, itemID, workID, attachesToNote, status, createdAt) "
             "VALUES (?, ?, ?, 0, 'ready', '2026-01-01 00:00:00.000')",
             assetID, item.id, target);
        const QImage image = QImage::fromData(png);
        exec("INSERT INTO image_assets (id, sha256, width, height, byteCount, status) VALUES (?, ?, ?, ?, ?, ?)",
             assetID, Sha256::hex(png), std::int64_t(image.width()), std::int64_t(image.height()),
             std::int64_t(png.size()), status);
        writeFileDurably(originalPath(assetID), png, false);
        return item;
    }

    QString originalPath(const QString& assetID) const {
        return assetsRoot + QStringLiteral("/originals/") + assetID + QStringLiteral(".png");
    }

    // Saves (or replaces) the item's annotations.
    void annotate(const QString& itemID, const QString& scene) {
        exec("INSERT INTO annotations (itemID, revision, sceneJSON) VALUES (?, 1, ?) "
             "ON CONFLICT(itemID) DO UPDATE SET sceneJSON=excluded.sceneJSON",
             itemID, scene);
    }

    std::optional<OCRRecord> row(const QString& itemID) {
        return store.database().read([&](db::Transaction& tx) -> std::optional<OCRRecord> {
            db::Statement s = tx.prepare("SELECT state, errorCode, text, generationID, sourceKey FROM ocr_results WHERE itemID=?");
            s.bindAll(itemID);
            if (!s.step()) return std::nullopt;
            OCRRecord r;
            r.itemID = itemID;
            r.state = ocrStateFromRaw(s.text(0)).value();
            r.errorCode = s.optionalText(1);
            r.text = s.text(2);
            r.generationID = s.text(3);
            r.sourceKey = s.text(4);
            return r;
        });
    }

    // A ready row for the item with `text`, as a finished run leaves it.
    OCRRecord recognized(const QString& itemID, const QString& text) {
        const OCRRecord record = ocr.beginOCR(ocr.ocrSource(itemID));
        ocr.finishOCR(record, OCRRecognition{text, {QStringLiteral("ko-KR"), QStringLiteral("en-US")}, 50300});
        return *ocr.ocrResult(itemID);
    }
};

}  // namespace ocrtest
