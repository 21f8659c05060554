#pragma once

#include "model/settings/global_shortcuts.h"
#include "model/notebook/library_controller_factory.h"
#include "linear/linear_curl_transport.h"
#include "linear/linear_hosts.h"

namespace quillstone {
class LinearCredentialStore;
class LinearRemoteProvider;
}

namespace glimmerpad {

// The application's per-library controllers. The global hot keys are real
// (X11 grabs); controllers whose classes are not part of this build yet are
// absent (null), which the model treats as "none".
class AppControllers : public LibraryControllerFactory {
public:
    // `makeRegistry` makes the hot-key registry of each library's shortcuts.
    explicit AppControllers(GlobalShortcuts::RegistryFactory makeRegistry);

    std::unique_ptr<LinearSettingsControlling> makeLinearSettings(const std::shared_ptr<OpenLibrary>&) override;
    std::unique_ptr<DeliveryControlling> makeDelivery(const std::shared_ptr<OpenLibrary>&) override;
    std::unique_ptr<PinnedImageControlling> makePins(const std::shared_ptr<OpenLibrary>&) override;
    std::unique_ptr<LinearConnectionSource> makeConnectionSource(const std::shared_ptr<OpenLibrary>&) override;
    std::unique_ptr<GlobalShortcutsControlling> makeShortcuts(ShellModel& model, const QString& directory) override;
    // The floating scrolling-capture panel; frames come from the screen unless
    // the request brings its own source.
    std::shared_ptr<ScrollCaptureHandle> makeScrollCapture(const std::shared_ptr<OpenLibrary>& library,
                                                           ScrollCaptureRequest request) override;
    // The send-to-Linear draft over the library's store and the keyring's keys.
    std::shared_ptr<DeliveryDraftModel> makeDeliveryDraft(const std::shared_ptr<OpenLibrary>& library,
                                                          DeliveryDraftRequest request) override;

    // The way to the tracker over the keyring, shared by every library.
    const std::shared_ptr<quillstone::LinearRemoteProvider>& provider() const { return provider_; }

    // Where the Linear controllers of libraries opened from now on connect:
    // the tracker's own hosts through the system's certificates by default.
    // The keys are the keyring's unless `credentials` is given (tests).
    void setLinearEndpoint(quillstone::LinearHosts hosts, quillstone::LinearCurlOptions transport,
                           std::shared_ptr<quillstone::LinearCredentialStore> credentials = nullptr);

private:
    GlobalShortcuts::RegistryFactory makeRegistry_;
    std::shared_ptr<quillstone::LinearRemoteProvider> provider_;
    quillstone::LinearHosts linearHosts_;
    quillstone::LinearCurlOptions linearTransport_;
    // The settings pages and the deliveries read and write the same keys.
    std::shared_ptr<quillstone::LinearCredentialStore> credentials_;
};

}  // namespace glimmerpad
