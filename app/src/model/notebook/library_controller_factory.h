#pragma once

#include "model/notebook/delivery_controlling.h"
#include "model/notebook/global_shortcuts_controlling.h"
#include "model/delivery/linear_connection_source.h"
#include "model/notebook/linear_settings_controlling.h"
#include "model/notebook/pinned_image_controlling.h"
#include "model/notebook/workflow_handles.h"
#include "sharing/sharing_document.h"
#include "store/records.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillstone {
class ScrollFrameCapturing;
}  // namespace quillstone

namespace glimmerpad {

class DeliveryDraftModel;
class OpenLibrary;
class ShellModel;

// Makes the controllers of one open library. The notebook model calls it when
// a library opens and again for every library it switches to; it owns what it
// gets and destroys it before the library is released. The library passed in
// has its image store open. A maker may return null while its controller
// does not exist in this build: the model then has none (every operation that
// needs it does nothing). The application gives the real factory, which holds
// the Linear remote provider and the hot-key registry factory; tests give
// fakes.
class LibraryControllerFactory {
public:
    virtual ~LibraryControllerFactory() = default;

    // The Linear settings model over the library's store (not busy, nothing
    // started).
    virtual std::unique_ptr<LinearSettingsControlling> makeLinearSettings(const std::shared_ptr<OpenLibrary>& library) = 0;
    // The delivery queue over the library's store and image store, not started.
    virtual std::unique_ptr<DeliveryControlling> makeDelivery(const std::shared_ptr<OpenLibrary>& library) = 0;
    // The pinned image windows of the library, none open.
    virtual std::unique_ptr<PinnedImageControlling> makePins(const std::shared_ptr<OpenLibrary>& library) = 0;
    // The reader of the library's stored Linear connections.
    virtual std::unique_ptr<LinearConnectionSource> makeConnectionSource(const std::shared_ptr<OpenLibrary>& library) = 0;
    // The global hot keys of the library folder `directory`, registered, with
    // their actions calling `model` (held weakly). Throws when the settings
    // file is invalid or the hot-key registry cannot be made.
    virtual std::unique_ptr<GlobalShortcutsControlling> makeShortcuts(ShellModel& model, const QString& directory) = 0;

    // What one scrolling capture needs besides the library.
    struct ScrollCaptureRequest {
        // The work the stitched image is saved into.
        quillstone::Work target;
        // The delivery destination of the target's project, if any.
        std::optional<quillstone::Destination> destination;
        // The frame source; none: frames of the screen.
        std::unique_ptr<quillstone::ScrollFrameCapturing> frames;
        // After the library changed: the saved combined item, or none.
        std::function<void(const std::optional<QString>& itemID)> onChange;
        // Once when the panel is finished: the work to open, or none.
        std::function<void(const std::optional<QString>& workID)> onClose;
    };
    // The scrolling-capture panel over the library's store and image store,
    // not shown yet. Null when this build has none. Throws when the capture
    // cannot be set up.
    virtual std::shared_ptr<ScrollCaptureHandle> makeScrollCapture(const std::shared_ptr<OpenLibrary>& library,
                                                                   ScrollCaptureRequest request) {
        (void)library;
        (void)request;
        return nullptr;
    }

    // What one send-to-Linear draft is made from: the work's document, checked
    // against the store after it was built, and the project it goes to.
    struct DeliveryDraftRequest {
        quillstone::SharingDocument document;
        quillstone::Destination destination;
        QString projectName;
    };
    // The draft over the library's store and the Linear remote provider; it
    // keeps the library open while it lives. Null when this build has none
    // (nothing opens). Throws when it cannot be made.
    virtual std::shared_ptr<DeliveryDraftModel> makeDeliveryDraft(const std::shared_ptr<OpenLibrary>& library,
                                                                   DeliveryDraftRequest request) {
        (void)library;
        (void)request;
        return nullptr;
    }
};

}  // namespace glimmerpad
