#pragma once

// The outputs' notebook model on a temporary library, with captures of any
// size that may carry a redaction, for the sharing sheets and the drag handle.

#include "../model/output_fixture.h"
#include "annotation/annotation_store.h"
#include "util/identifiers.h"

namespace sharingtest {

using namespace glimmerpad;
using namespace modeltest;

inline quillstone::AnnotationObject box(quillstone::AnnotationTool tool, double x, double y, double w, double h) {
    quillstone::AnnotationObject mark;
    mark.id = quillstone::newIdentifier();
    mark.tool = tool;
    mark.rect = quillstone::AnnotationRect{x, y, w, h};
    return mark;
}

struct Sharing : OutputFixture {
    // With `controllers`, the model is opened again over them.
    explicit Sharing(std::shared_ptr<fakes::FakeControllerFactory> controllers = nullptr) {
        if (controllers) {
            f.factory = std::move(controllers);
            open(chooser);
        }
    }

    // A capture of the selected work, listed; with `redact` its scene hides
    // the top-left quarter, so the item has a privacy effect.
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
};

}  // namespace sharingtest
