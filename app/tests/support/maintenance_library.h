#pragma once

// A library on disk (database and image store) for the maintenance model
// tests, with one project and one work.
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "test_images.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace settingstest {

struct MaintenanceLibrary {
    QTemporaryDir dir;
    std::unique_ptr<quillstone::NotebookStore> store =
        std::make_unique<quillstone::NotebookStore>(dir.filePath("notebook.sqlite"));
    quillstone::CaptureStorage storage{dir.filePath("assets"), *store};
    quillstone::Project project = store->createProject(QStringLiteral("프로젝트"));
    quillstone::Work work = store->createWork(project.id, QStringLiteral("회의 기록"));

    quillstone::CaptureJournal journal() { return quillstone::CaptureJournal(*store); }

    quillstone::CaptureItem saved(const QByteArray& png, const QString& note = QStringLiteral("메모")) {
        const quillstone::CaptureItem item = storage.save(png, journal().beginCapture(work.id));
        store->updateNote(item.id, note);
        return item;
    }

    // Puts a file where a library folder belongs, so that writes into it fail
    // (tests run as root, so modes would not stop them).
    void block(const QString& folder) {
        QDir(storage.root() + QLatin1Char('/') + folder).removeRecursively();
        QFile file(storage.root() + QLatin1Char('/') + folder);
        file.open(QIODevice::WriteOnly);
    }
    void unblock(const QString& folder) {
        QFile::remove(storage.root() + QLatin1Char('/') + folder);
        QDir().mkdir(storage.root() + QLatin1Char('/') + folder);
    }
};

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

}  // namespace settingstest
