/*
 * Gives output tests a NotebookModel whose clipboard, file chooser, preferences and drag folder
 * all belong to the test. OutputFixture hands the same pasteboard and preferences to each model it
 * opens, records the status texts that model publishes, and has helpers to save a capture and to
 * wait for an export to end. open() may be called again in the middle of a test to change the
 * chooser; the recorded content and statuses carry over.
 */
#pragma once

// A notebook model with a recording clipboard, a scripted file chooser and
// preferences of its own, for the tests of the outputs of works and items.
#include "model/settings/capture_preferences.h"
#include "model_fixture.h"
#include "settings_test_support.h"
#include "sharing/pasteboard.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "time_scale.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

namespace modeltest {

class RecordingPasteboard : public quillstone::Pasteboard {
public:
    bool write(const quillstone::PasteboardItem& item) override {
        // Only the last item is kept, while the counter tells one write from two with equal
        // content.
        content = item;
        ++writes;
        return true;
    }
    QStringList types() const {
        QStringList list;
        for (const auto& [type, bytes] : content.representations) list.append(type);
        return list;
    }
    quillstone::PasteboardItem content;
    int writes = 0;
};

inline QByteArray patternPng(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // The channels repeat at different rates, so a shifted or scaled copy differs from the
    // original. At x = 40, y = 10 the pixel is (280 % 256, 50, 50) = (24, 50, 50).
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

struct OutputFixture {
    Fixture f;
    // The preferences the outputs read; nothing is archived unless a test asks.
    settingstest::TemporarySettings settings;
    // Members are initialised in the order they are declared, so settings has to stay above this
    // one. Archiving is off before the constructor's open() passes the pointer on.
    std::unique_ptr<CapturePreferences> preferences = [this] {
        auto made = std::make_unique<CapturePreferences>(*settings.settings);
        made->setArchiveAfterDelivery(false);
        return made;
    }();
    std::shared_ptr<RecordingPasteboard> pasteboard = std::make_shared<RecordingPasteboard>();
    std::shared_ptr<fakes::FakeFileChooser> chooser = std::make_shared<fakes::FakeFileChooser>();
    std::unique_ptr<NotebookModel> model;
    QString workID;
    QStringList statuses;  // every status text published, in order

    QTemporaryDir cache;  // the drags' files

    OutputFixture() { open(chooser); }
    // (Re)opens the model with `fileChooser`.
    void open(std::shared_ptr<FileChooser> fileChooser) {
        // The old model goes first, so that two models are never open on the fixture's services at
        // once.
        model.reset();
        NotebookServices services = f.services();
        services.pasteboard = pasteboard;
        services.fileChooser = std::move(fileChooser);
        services.capturePreferences = preferences.get();
        services.dragOutDirectory = cache.filePath(QStringLiteral("Glimmerpad/drag-out"));
        model = std::make_unique<NotebookModel>(std::move(services));
        // Read without a check: the model must come up with a work selected.
        workID = *model->selectedWorkID();
        QObject::connect(model.get(), &NotebookModel::changed, [this] {
            const QString now = model->statusMessage().value_or(QString());
            // Repeats in a row collapse, so A, A, B, A is kept as A, B, A. A missing status counts
            // as an empty text.
            if (statuses.isEmpty() || statuses.last() != now) statuses.append(now);
        });
    }
    NotebookStore& store() { return *model->store(); }
    quillstone::CaptureItem capture(const QString& note) {
        const quillstone::CaptureTicket ticket = quillstone::CaptureJournal(store()).beginCapture(workID);
        const quillstone::CaptureItem item = model->storage()->save(patternPng(64, 40), ticket);
        store().updateNote(item.id, note);
        // Read again, because the saved copy still lacks the note.
        return store().item(item.id);
    }
    bool waitIdle() {
        // qWaitFor keeps processing events, so queued results can reach the model. False means the
        // export was still running at the limit.
        return QTest::qWaitFor([this] { return !model->isExporting(); }, quillstone::testing::scaled(20000));
    }
    void expectIdle() {
        EXPECT_FALSE(model->isExporting());
        EXPECT_FALSE(model->canCancelDocument());
        EXPECT_FALSE(model->isCancellingDocument());
        EXPECT_TRUE(model->canOutput());
    }
};

}  // namespace modeltest
