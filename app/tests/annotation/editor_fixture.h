#pragma once

// An editing session over a capture in a temporary library, with a render
// that a test can hold back to keep the model busy.
#include "../../../quillstone/tests/recognition/recognition_fixture.h"

#include "annotation/annotation_renderer.h"
#include "model/annotation/annotation_editor_model.h"
#include "event_waits.h"
#include "test_images.h"

#include <QApplication>

#include <memory>

namespace editortest {

using namespace quillstone;
using glimmerpad::AnnotationEditorModel;
using glimmerpad::EditorTool;

using glimmerpad::testing::Latch;
using glimmerpad::testing::waitUntil;

struct Session {
    explicit Session(int width = 1000, int height = 800)
        : item(lib.capture(quillstone::testing::solidPng(width, height, 0xffe0e0e0))) {
        auto gate = latch;
        model = std::make_unique<AnnotationEditorModel>(
            item, lib.store, lib.storage, nullptr, [gate](const QImage& original, const AnnotationScene& scene) {
                gate->wait();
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
