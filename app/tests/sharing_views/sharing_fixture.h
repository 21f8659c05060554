#pragma once

// A real notebook model on a temporary library, with captures that carry
// annotations, for the sharing sheets and the drag handle.

#include "../model/model_fixture.h"
#include "annotation/annotation_store.h"
#include "model/capture_preferences.h"
#include "sharing/pasteboard.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "util/identifiers.h"

#include <QBuffer>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace sharingtest {

using namespace glimmerpad;
using namespace modeltest;

class RecordingPasteboard : public quillstone::Pasteboard {
public:
    bool write(const quillstone::PasteboardItem& item) override {
        content = item;
        ++writes;
        return true;
    }
    quillstone::PasteboardItem content;
    int writes = 0;
};

inline QByteArray patternPng(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

inline quillstone::AnnotationObject box(quillstone::AnnotationTool tool, double x, double y, double w, double h) {
    quillstone::AnnotationObject mark;
    mark.id = quillstone::newIdentifier();
    mark.tool = tool;
    mark.rect = quillstone::AnnotationRect{x, y, w, h};
    return mark;
}

struct Sharing {
    Fixture f;
    std::shared_ptr<RecordingPasteboard> pasteboard = std::make_shared<RecordingPasteboard>();
    std::shared_ptr<fakes::FakeFileChooser> chooser = std::make_shared<fakes::FakeFileChooser>();
    std::unique_ptr<NotebookModel> model;
    QTemporaryDir settingsDir;
    QSettings settings{QDir(settingsDir.path()).filePath("settings.ini"), QSettings::IniFormat};
    CapturePreferences preferences{settings};
    QString workID;

    explicit Sharing(std::shared_ptr<fakes::FakeControllerFactory> controllers = nullptr) {
        if (controllers) f.factory = std::move(controllers);
        NotebookServices services = f.services();
        services.pasteboard = pasteboard;
        services.fileChooser = chooser;
        model = std::make_unique<NotebookModel>(std::move(services));
        workID = *model->selectedWorkID();
    }
    NotebookStore& store() { return *model->store(); }

    // A capture of the selected work; with `redact` its scene hides a corner,
    // so the item has a privacy effect.
    quillstone::CaptureItem capture(const QString& note, bool redact = false, int width = 64, int height = 40) {
        const quillstone::CaptureTicket ticket = quillstone::CaptureJournal(store()).beginCapture(workID);
        quillstone::CaptureItem item = model->storage()->save(patternPng(width, height), ticket);
        store().updateNote(item.id, note);
        item = store().item(item.id);
        if (redact) {
            quillstone::AnnotationScene scene(width, height);
            scene.objects.push_back(box(quillstone::AnnotationTool::redact, 0, 0, width / 2.0, height / 2.0));
            item = quillstone::saveAnnotations(store(), item.id, item.revision, scene);
        }
        model->reloadItems();
        return item;
    }
    quillstone::CaptureItem note(const QString& text) {
        const quillstone::CaptureItem item = addNotes(store(), workID, text, 1).front();
        model->reloadItems();
        return item;
    }
    bool waitIdle() { return QTest::qWaitFor([this] { return !model->isExporting(); }, 20000); }
};

}  // namespace sharingtest
