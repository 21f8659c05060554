#pragma once

// Libraries of many captures for the benchmarks of the executable: made once
// by the application itself and filled beside it, kept in the temporary folder
// for later runs, and copied fresh for each start.
#include "app_process.h"
#include "capture_picture.h"
#include "library_query.h"
#include "recognition/ocr_store.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "util/identifiers.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <stdexcept>

namespace bench {

using glimmerpad::testing::libraryDatabase;

// One number read from a library database beside the application's own
// connection; -1 when it cannot be read.
inline std::int64_t readNumber(const QString& database, const QString& sql) {
    const std::vector<QVariantList> rows = glimmerpad::testing::queryLibrary(database, sql);
    return rows.empty() || rows.front().isEmpty() ? -1 : rows.front().front().toLongLong();
}

// The captures a library holds.
inline std::int64_t captureCount(const QString& database) {
    return readNumber(database, QStringLiteral("SELECT count(*) FROM items WHERE source = 'capture'"));
}

// Fills a library the application made with `captures` captures of small
// pictures in works of 100, in one transaction: each with its ticket, its
// image in "originals" beside the database and its recognised text, as a
// library that has been used for a long time holds them.
inline void fillLibrary(const QString& database, int captures) {
    using namespace quillstone;
    if (!QFileInfo(database).isFile()) throw std::runtime_error("no library database to fill");
    NotebookStore store(database);
    const CaptureStorage storage(QFileInfo(database).dir().filePath(QStringLiteral("assets")), store);
    std::vector<std::pair<QByteArray, ImageAsset>> pictures;
    for (int i = 0; i < 16; ++i) {
        const QByteArray png = capturePng(i, 160, 90);
        pictures.emplace_back(png, CaptureStorage::inspect(png, QString()));
    }
    const auto projects = store.projects();
    const QString projectID = projects.empty() ? store.createProject(QStringLiteral("벤치마크")).id : projects.front().id;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
    store.database().write([&](db::Transaction& tx) {
        QString workID;
        for (int i = 0; i < captures; ++i) {
            if (i % 100 == 0) workID = NotebookStore::insertWork(projectID, QStringLiteral("작업 %1").arg(i / 100), tx).id;
            const auto& [png, metadata] = pictures[static_cast<std::size_t>(i) % pictures.size()];
            ImageAsset asset = metadata;
            asset.id = newIdentifier();
            asset.status = AssetStatus::ready;
            QFile file(storage.originalPath(asset.id));
            if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) throw std::runtime_error("write");
            CaptureItem item;
            item.id = newIdentifier();
            item.workID = workID;
            item.position = i % 100;
            item.note = QStringLiteral("메모 %1").arg(i);
            item.searchText = NotebookStore::searchable(item.note);
            item.assetID = asset.id;
            tx.execute("INSERT INTO capture_tickets (id, itemID, workID, attachesToNote, status, createdAt, source) "
                       "VALUES (?, ?, ?, 0, 'ready', ?, 'capture')",
                       asset.id, item.id, workID, start.addSecs(i));
            tx.execute("INSERT INTO image_assets (id, sha256, width, height, byteCount, status) "
                       "VALUES (?, ?, ?, ?, ?, 'ready')",
                       asset.id, asset.sha256, asset.width, asset.height, asset.byteCount);
            insertRecord(item, tx);
            const OCRSource source = OCRStore::readOCRSource(item.id, tx);
            const QString text = QStringLiteral("capture %1 sample").arg(i);
            tx.execute("INSERT INTO ocr_results (itemID, sourceKey, generationID, state, text, searchText, "
                       "languagesJSON, engineRevision) VALUES (?, ?, ?, 'ready', ?, ?, '[\"eng\"]', 1)",
                       item.id, source.key, newIdentifier(), text, NotebookStore::searchable(text));
        }
    });
}

// Makes a library of `captures` captures in `folder`/library; what went
// wrong, or "". The application that makes it runs in folders of its own.
inline QString makeLibrary(const QString& folder, int captures) {
    const QString library = QDir(folder).filePath(QStringLiteral("library"));
    const QTemporaryDir home;
    QString why;
    if (!startToMapped(home.path(), executable(), {"--data-dir", library}, sidebarTitle, &why))
        return QStringLiteral("the application did not reach its sidebar while making the library: ") + why;
    const QString database = libraryDatabase(library);
    if (database.isEmpty()) return QStringLiteral("the application made no library database in ") + library;
    try {
        if (captures > 0) fillLibrary(database, captures);
    } catch (const std::exception& e) {
        return QStringLiteral("filling the library failed: ") + QString::fromUtf8(e.what());
    }
    const std::int64_t held = captureCount(database);
    if (held != captures) return QStringLiteral("the made library holds %1 captures, not %2").arg(held).arg(captures);
    return {};
}

// A fresh copy in `into` of a library the application made and that holds
// `captures` captures; "" with `error` set when there is none. The library is
// made once, in a folder of its own, and kept in the temporary folder for
// later runs: it is published there under its final name, with its "ready"
// mark, only once its captures were counted, so that a failed making leaves
// nothing a later run would take for a library (and runs beside each other
// never see one half made).
inline QString copyOfLibrary(int captures, const QString& into, QString& error) {
    const QString cached = QDir::temp().filePath(QStringLiteral("glimmerpad-bench-library-%1").arg(captures));
    const QString ready = cached + QStringLiteral("/ready");
    if (!QFileInfo::exists(ready)) {
        // A folder without the mark is what an earlier version left after a failure.
        if (QFileInfo::exists(cached)) QDir(cached).removeRecursively();
        const QString making = cached + QStringLiteral(".making-%1").arg(QCoreApplication::applicationPid());
        QDir(making).removeRecursively();
        QDir().mkpath(making);
        error = makeLibrary(making, captures);
        QSaveFile mark(making + QStringLiteral("/ready"));
        if (error.isEmpty() && !(mark.open(QIODevice::WriteOnly) && mark.write(QByteArray::number(captures)) > 0 && mark.commit()))
            error = QStringLiteral("the library's ready mark could not be written");
        // Another run may have published the same library meanwhile: then its stays.
        if (!error.isEmpty() || !QDir().rename(making, cached)) QDir(making).removeRecursively();
        if (!error.isEmpty()) return {};
        if (!QFileInfo::exists(ready)) {
            error = QStringLiteral("no library was published in ") + cached;
            return {};
        }
    }
    const QString target = QDir(into).filePath(QStringLiteral("library"));
    QDir(target).removeRecursively();
    if (QProcess::execute("cp", {"-a", cached + QStringLiteral("/library"), target}) != 0) {
        error = QStringLiteral("the library could not be copied from ") + cached;
        return {};
    }
    const std::int64_t held = captureCount(libraryDatabase(target));
    if (held != captures) {
        error = QStringLiteral("the copied library holds %1 captures, not %2").arg(held).arg(captures);
        return {};
    }
    return target;
}

}  // namespace bench
