#pragma once

// A notebook model over a library of its own, as the benchmarks of the model
// and the views open it, the library of plain notes they type into, and what
// the sidebar needs beside the model.
#include "model/notebook/notebook_model.h"
#include "model/settings/capture_preferences.h"
#include "notebook_fakes.h"
#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "util/identifiers.h"
#include "views/common/input_method_watcher.h"
#include "views/common/preview_image_cache.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace bench {

// The model over a fresh data root in a temporary folder; nothing is
// recognised. `inputCommit` commits the composition of the focused editor
// (none: the model commits nothing before its changes).
struct BenchNotebook {
    QTemporaryDir temp;
    std::unique_ptr<glimmerpad::NotebookModel> model;

    explicit BenchNotebook(std::shared_ptr<glimmerpad::NoteInputCommitting> inputCommit = nullptr) {
        glimmerpad::NotebookServices services;
        services.directoryOverride = QDir(temp.path()).filePath(QStringLiteral("data"));
        services.arguments = {QStringLiteral("glimmerpad")};
        services.textRecognizer = std::make_shared<glimmerpad::fakes::IdleRecognizer>();
        services.inputCommit = std::move(inputCommit);
        model = std::make_unique<glimmerpad::NotebookModel>(std::move(services));
    }
};

// Adds `works` works of `notesPerWork` notes ("회의 메모 <n> · 화면 설정 확인")
// to the selected project, shows the first of them and returns its identifier.
inline QString fillNoteLibrary(glimmerpad::NotebookModel& model, int works, int notesPerWork) {
    quillstone::NotebookStore& store = *model.store();
    const QString projectID = *model.selectedProjectID();
    QString first;
    for (int w = 0; w < works; ++w) {
        const quillstone::Work work = store.createWork(projectID, QStringLiteral("작업 %1").arg(w));
        if (w == 0) first = work.id;
        store.database().write([&](quillstone::db::Transaction& tx) {
            for (int i = 0; i < notesPerWork; ++i) {
                quillstone::CaptureItem item;
                item.id = quillstone::newIdentifier();
                item.workID = work.id;
                item.position = i;
                item.source = quillstone::SourceKind::note;
                item.note = QStringLiteral("회의 메모 %1 · 화면 설정 확인").arg(i);
                item.searchText = quillstone::NotebookStore::searchable(item.note);
                quillstone::insertRecord(item, tx);
            }
        });
    }
    store.selectWork(first);
    model.load(*store.selection());
    return first;
}

// The sidebar's preferences over settings of their own, its preview cache,
// and the input-method watcher the note editors ask, installed.
struct SidebarParts {
    QTemporaryDir settingsDir;
    QSettings settings{QDir(settingsDir.path()).filePath(QStringLiteral("s.ini")), QSettings::IniFormat};
    glimmerpad::CapturePreferences preferences{settings};
    glimmerpad::PreviewImageCache cache;
    glimmerpad::InputMethodWatcher watcher;

    SidebarParts() { watcher.install(); }
};

}  // namespace bench
