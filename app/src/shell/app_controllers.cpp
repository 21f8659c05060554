#include "shell/app_controllers.h"

namespace glimmerpad {

AppControllers::AppControllers(GlobalShortcuts::RegistryFactory makeRegistry)
    : makeRegistry_(std::move(makeRegistry)) {}

std::unique_ptr<LinearSettingsControlling> AppControllers::makeLinearSettings(const std::shared_ptr<OpenLibrary>&) {
    return nullptr;
}

std::unique_ptr<DeliveryControlling> AppControllers::makeDelivery(const std::shared_ptr<OpenLibrary>&) {
    return nullptr;
}

std::unique_ptr<PinnedImageControlling> AppControllers::makePins(const std::shared_ptr<OpenLibrary>&) {
    return nullptr;
}

std::unique_ptr<LinearConnectionSource> AppControllers::makeConnectionSource(const std::shared_ptr<OpenLibrary>&) {
    return nullptr;
}

std::unique_ptr<GlobalShortcutsControlling> AppControllers::makeShortcuts(ShellModel& model, const QString& directory) {
    return std::make_unique<GlobalShortcuts>(model, directory, makeRegistry_);
}

}  // namespace glimmerpad
