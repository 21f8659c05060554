/*
 * Builds the controllers that work over one open library, handing them its store and, where they
 * need it, its storage, along with the credentials, provider and Linear endpoint kept here. The
 * factories that take a library return null without one, and those that use storage also return
 * null when it is absent. Deliveries, scroll captures and drafts hold a share of the library, so
 * they keep it open; the other controllers are given none. Call setLinearEndpoint before making
 * controllers that should use the new endpoint.
 */
#include "shell/app_controllers.h"

#include "capture/scroll_capture_controller.h"
#include "capture/scroll_capture_session.h"
#include "capture/scroll_frame_capture.h"
#include "model/settings/capture_preferences.h"
#include "model/delivery/delivery_controller.h"
#include "model/delivery/delivery_draft_model.h"
#include "model/delivery/keychain_linear_provider.h"
#include "model/delivery/store_linear_connection_source.h"
#include "linear/linear_curl_transport.h"
#include "model/delivery/linear_settings_model.h"
#include "model/notebook/open_library.h"
#include "model/annotation/pinned_image_controller.h"
#include "platform/keychain/linear_keychain.h"
#include "platform/x11/screen_capture_backend.h"
#include "platform/x11/window_hints.h"
#include "store/notebook_store.h"
#include "views/annotation/pinned_image_window.h"
#include "views/common/file_dialog_chooser.h"

#include <QWidget>
#include <QWindow>

namespace glimmerpad {

AppControllers::AppControllers(GlobalShortcuts::RegistryFactory makeRegistry)
    : makeRegistry_(std::move(makeRegistry)), credentials_(std::make_shared<LinearKeychain>()) {
    // provider_ is declared before credentials_ and so is initialized first. Built in the
    // initializer list, it would receive a credentials_ that is still unset; in the body the
    // keychain already exists.
    provider_ = std::make_shared<KeychainLinearProvider>(credentials_);
}

std::unique_ptr<LinearSettingsControlling> AppControllers::makeLinearSettings(const std::shared_ptr<OpenLibrary>& library) {
    if (!library) return nullptr;
    // The settings model gets a transport of its own, built from the options in force now, but
    // shares credentials_ with provider_.
    return std::make_unique<LinearSettingsModel>(library->store(), credentials_,
                                                 std::make_shared<quillstone::LinearCurlTransport>(linearTransport_),
                                                 linearHosts_);
}

std::unique_ptr<DeliveryControlling> AppControllers::makeDelivery(const std::shared_ptr<OpenLibrary>& library) {
    // storage() is dereferenced below, so a library that has a store but no storage gets no
    // delivery controller.
    if (!library || !library->storage()) return nullptr;
    // The services hold the library, so work still running on it keeps it open.
    return std::make_unique<DeliveryController>(std::make_shared<DeliveryServices>(
        library->store(), *library->storage(), provider_, linearHosts_, library));
}

std::unique_ptr<PinnedImageControlling> AppControllers::makePins(const std::shared_ptr<OpenLibrary>& library) {
    if (!library || !library->storage()) return nullptr;
    // Pinned captures float on every desktop like the sidebar: the hints go
    // on the native window before it is first mapped.
    auto prepare = [](QWidget& window) {
        // winId() makes Qt create the native window at once. Without it a widget that was never
        // shown has a null windowHandle(), and the hints would be skipped without a sign.
        window.winId();
        if (QWindow* handle = window.windowHandle()) markFloatingPanel(*handle);
    };
    return std::make_unique<PinnedImageController>(library->store(), *library->storage(),
                                                   PinnedImageWindow::factory(prepare));
}

std::unique_ptr<LinearConnectionSource> AppControllers::makeConnectionSource(const std::shared_ptr<OpenLibrary>& library) {
    if (!library) return nullptr;
    return std::make_unique<StoreLinearConnectionSource>(library->store());
}

std::unique_ptr<GlobalShortcutsControlling> AppControllers::makeShortcuts(ShellModel& model, const QString& directory) {
    // makeRegistry_ is passed without a move because the next library's shortcuts need it again.
    return std::make_unique<GlobalShortcuts>(model, directory, makeRegistry_);
}

std::shared_ptr<ScrollCaptureHandle> AppControllers::makeScrollCapture(const std::shared_ptr<OpenLibrary>& library,
                                                                       ScrollCaptureRequest request) {
    if (!library || !library->storage()) return nullptr;
    // request.target is passed without a move, since its title is read again for the controller
    // below.
    auto session = std::make_unique<quillstone::ScrollCaptureSession>(
        library->store(), *library->storage(), request.target, request.destination,
        quillstone::ScrollStitcher::Limits(32768, 20'000'000, 50));
    // Frames brought by the request win. Otherwise the screen is used, with the shadow preference
    // handed over as a function, so its value is not fixed at this point.
    std::unique_ptr<quillstone::ScrollFrameCapturing> frames = std::move(request.frames);
    if (!frames)
        frames = std::make_unique<ScrollFrameCapture>(
            makeScreenCaptureBackend(), [] { return CapturePreferences::shared().includesWindowShadow(); });
    // Made with plain new because make_shared accepts no custom deleter. The deleter below runs
    // its delete while it still holds the library, so the session is gone before that share is let
    // go.
    auto* controller = new ScrollCaptureController(std::move(session), request.target.title, std::move(frames),
                                                   std::move(request.onChange), std::move(request.onClose));
    controller->setDialogMaker(&makeFileDialog);
    // The session writes into the library: keep it open until the panel is gone.
    return std::shared_ptr<ScrollCaptureHandle>(controller, [library](ScrollCaptureHandle* made) { delete made; });
}

std::shared_ptr<DeliveryDraftModel> AppControllers::makeDeliveryDraft(const std::shared_ptr<OpenLibrary>& library,
                                                                      DeliveryDraftRequest request) {
    if (!library) return nullptr;
    // The draft's store keeps the whole library open while the draft lives.
    std::shared_ptr<quillstone::NotebookStore> store(library, &library->store());
    // store was built with shared_ptr's aliasing constructor: it points at the store but counts as
    // an owner of the library. Releasing the last draft can therefore be what closes the library.
    return std::make_shared<DeliveryDraftModel>(std::move(request.document), std::move(request.destination),
                                                std::move(request.projectName), std::move(store), provider_,
                                                linearHosts_);
}

void AppControllers::setLinearEndpoint(quillstone::LinearHosts hosts, quillstone::LinearCurlOptions transport,
                                       std::shared_ptr<quillstone::LinearCredentialStore> credentials) {
    linearHosts_ = std::move(hosts);
    linearTransport_ = std::move(transport);
    // Null keeps whatever credentials are in force, including ones given by an earlier call; it
    // does not go back to a new keychain.
    if (credentials) credentials_ = std::move(credentials);
    // Rebuilt last, from the three members just set. Whoever already holds the old provider keeps
    // that object, so only later controllers get this one.
    provider_ = std::make_shared<KeychainLinearProvider>(credentials_, linearTransport_, linearHosts_);
}

}  // namespace glimmerpad
