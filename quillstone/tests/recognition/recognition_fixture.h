#pragma once

// A library in a temporary folder for recognition tests: a store, its image
// store with a stored original per capture, and scenes to annotate with.
#include "annotation/annotation_scene.h"
#include "db/database.h"
#include "recognition/ocr_store.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "util/fs.h"
#include "util/identifiers.h"
#include "util/sha256.h"
#include "test_images.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

namespace ocrtest {

using namespace quillstone;

inline QByteArray smallPng(QColor color = Qt::white) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(color);
    return quillstone::testing::encodeImage(image);
}

// A valid scene of the 8 x 6 test image, cropped to `side` x `side`.
inline AnnotationScene croppedScene(double side) { return AnnotationScene(8, 6, AnnotationRect{0, 0, side, side}); }

// A valid scene of the 8 x 6 test image with one redaction.
inline AnnotationScene redactedScene() {
    AnnotationObject mark;
    mark.id = newIdentifier();
    mark.tool = AnnotationTool::redact;
    mark.rect = AnnotationRect{1, 1, 3, 3};
    return AnnotationScene(8, 6, std::nullopt, {mark});
}

struct Library {
    QTemporaryDir dir;
    NotebookStore store{QStringLiteral(":memory:")};
    QString assetsRoot = dir.filePath(QStringLiteral("assets"));
    CaptureStorage storage{assetsRoot, store};
    OCRStore ocr{store};
    Project project;
    Work work;

    Library() {
        project = store.createProject(QStringLiteral("개인"));
        work = store.createWork(project.id, QStringLiteral("작업"));
    }

    template <class... Args>
    void exec(const char* sql, const Args&... args) {
        store.database().write([&](db::Transaction& tx) { tx.execute(sql, args...); });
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
        writeFileDurably(storage.originalPath(assetID), png, false);
        return item;
    }

    // Saves (or replaces) the item's annotations as stored text, leaving the
    // item's redaction flag as it is.
    void annotateRaw(const QString& itemID, const QString& sceneJSON) {
        exec("INSERT INTO annotations (itemID, revision, sceneJSON) VALUES (?, 1, ?) "
             "ON CONFLICT(itemID) DO UPDATE SET sceneJSON=excluded.sceneJSON",
             itemID, sceneJSON);
    }
    void annotate(const QString& itemID, const AnnotationScene& scene) {
        annotateRaw(itemID, QString::fromUtf8(scene.toJson()));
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
