#pragma once

// An editing session over a capture in a temporary library, with a render
// that a test can hold back to keep the model busy.
#include "../../../quillstone/tests/recognition/recognition_fixture.h"

#include "annotation/annotation_renderer.h"
#include "model/annotation/annotation_editor_model.h"
#include "test_images.h"

#include <QApplication>
#include <QElapsedTimer>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace editortest {

using namespace quillstone;
using glimmerpad::AnnotationEditorModel;
using glimmerpad::EditorTool;

template <class F>
bool waitUntil(F&& done, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

struct Latch {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
    void close() {
        std::lock_guard lock(mutex);
        open = false;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

struct Session {
    explicit Session(int width = 1000, int height = 800)
        : item(lib.capture(quillstone::testing::solidPng(width, height, 0xffe0e0e0))) {
        auto gate = latch;
        model = std::make_unique<AnnotationEditorModel>(
            item, lib.store, lib.storage, nullptr, [gate](const QImage& original, const AnnotationScene& scene) {
                std::unique_lock lock(gate->mutex);
                gate->opened.wait(lock, [&] { return gate->open; });
                return AnnotationRenderer::image(original, scene);
            });
    }
    ~Session() {
        latch->release();
        idle();
    }
    AnnotationEditorModel& m() { return *model; }
    bool idle() { return waitUntil([&] { return !model->isBusy(); }); }
    // Adds a mark of `tool` spanning `a` to `b` and waits for its render.
    const AnnotationObject& add(AnnotationTool tool, AnnotationPoint a, AnnotationPoint b) {
        m().setTool(EditorTool::draw(tool));
        m().addGesture({a, b});
        idle();
        return m().scene().objects.back();
    }

    ocrtest::Library lib;
    CaptureItem item;
    std::shared_ptr<Latch> latch = std::make_shared<Latch>();
    std::unique_ptr<AnnotationEditorModel> model;
};

}  // namespace editortest
