#include "shell/app_controllers.h"

#include "linear/linear_curl_transport.h"
#include "model/linear_settings_model.h"
#include "model/open_library.h"
#include "model/pinned_image_controller.h"
#include "platform/keychain/linear_keychain.h"
#include "platform/x11/window_hints.h"
#include "views/annotation/pinned_image_window.h"

#include <QWidget>
#include <QWindow>

namespace glimmerpad {

AppControllers::AppControllers(GlobalShortcuts::RegistryFactory makeRegistry)
    : makeRegistry_(std::move(makeRegistry)) {}

std::unique_ptr<LinearSettingsControlling> AppControllers::makeLinearSettings(const std::shared_ptr<OpenLibrary>& library) {
    if (!library) return nullptr;
    return std::make_unique<LinearSettingsModel>(library->store(), std::make_shared<LinearKeychain>(),
                                                 std::make_shared<quillstone::LinearCurlTransport>());
}

std::unique_ptr<DeliveryControlling> AppControllers::makeDelivery(const std::shared_ptr<OpenLibrary>&) {
    return nullptr;
}

std::unique_ptr<PinnedImageControlling> AppControllers::makePins(const std::shared_ptr<OpenLibrary>& library) {
    if (!library || !library->storage()) return nullptr;
    // Pinned captures float on every desktop like the sidebar: the hints go
    // on the native window before it is first mapped.
    auto prepare = [](QWidget& window) {
        window.winId();
        if (QWindow* handle = window.windowHandle()) markFloatingPanel(*handle);
    };
    return std::make_unique<PinnedImageController>(library->store(), *library->storage(),
                                                   PinnedImageWindow::factory(prepare));
}

std::unique_ptr<LinearConnectionSource> AppControllers::makeConnectionSource(const std::shared_ptr<OpenLibrary>&) {
    return nullptr;
}

std::unique_ptr<GlobalShortcutsControlling> AppControllers::makeShortcuts(ShellModel& model, const QString& directory) {
    return std::make_unique<GlobalShortcuts>(model, directory, makeRegistry_);
}

}  // namespace glimmerpad
