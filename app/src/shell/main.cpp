#include "capture/capture_choice_panel.h"
#include "capture/screen_capture_service.h"
#include "model/update/app_update_model.h"
#include "model/settings/capture_preferences.h"
#include "model/notebook/launch_options.h"
#include "model/notebook/notebook_model.h"
#include "model/notebook/notebook_settings_host.h"
#include "model/settings/onboarding_model.h"
#include "model/settings/retention_preferences.h"
#include "model/settings/user_defaults.h"
#include "model/common/idle_release.h"
#include "platform/autostart/xdg_login_launch_service.h"
#include "platform/clipboard/system_pasteboard.h"
#include "platform/memory/heap_release.h"
#include "platform/x11/screen_access_checks.h"
#include "platform/x11/screen_capture_backend.h"
#include "platform/update/feed_updater.h"
#include "platform/x11/x11_frontmost_application.h"
#include "platform/x11/x11_hot_key_registry.h"
#include "recognition/tesseract_text_recognizer.h"
#include "views/common/accessible_roles.h"
#include "views/common/banded_paint_style.h"
#include "views/common/focused_note_commit.h"
#include "views/common/input_method_watcher.h"
#include "views/common/plain_text.h"
#include "views/common/preview_image_cache.h"
#include "shell/app_controllers.h"
#include "shell/app_info.h"
#include "shell/glimmerpad_app.h"
#include "shell/interface_language.h"
#include "shell/library_window.h"
#include "shell/linear_page_host.h"
#include "shell/quit_signals.h"
#include "shell/settings_window.h"
#include "shell/single_instance.h"
#include "shell/update_offer_dialog.h"
#include "shell/workflow_sheets.h"
#include "views/common/file_dialog_chooser.h"
#include "views/settings/app_update_settings.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QSessionManager>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

using namespace glimmerpad;

namespace {

QString defaultDataRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Glimmerpad");
}

// Over the window the person is working in (the sidebar panel floats above
// every window without one).
void showAlert(const QString& title, const QString& message) {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("글리머패드"), QString(), QMessageBox::NoButton,
                                QApplication::activeWindow());
    setPlainMessage(box, title, message);
    box->setStandardButtons(QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("확인"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Work the sidebar's first showing waits for, started on threads of its own
// while the library opens and the sidebar is built: the session bus (the tray
// check and the accessibility bridge connect to it; a bus may have to be
// started first) and the font list (fontconfig reads its configuration and
// caches). Both are safe to share across threads; the threads are joined
// before the application ends.
class StartupWarmUp {
public:
    StartupWarmUp() {
        threads_.emplace_back(QThread::create([] { QDBusConnection::sessionBus(); }));
        threads_.emplace_back(QThread::create([] { QFontDatabase::families(); }));
        for (const auto& thread : threads_) thread->start();
    }
    ~StartupWarmUp() {
        for (const auto& thread : threads_) thread->wait();
    }
    StartupWarmUp(const StartupWarmUp&) = delete;
    StartupWarmUp& operator=(const StartupWarmUp&) = delete;

private:
    std::vector<std::unique_ptr<QThread>> threads_;
};

// The automatic-check setting was once kept in a file of its own
// (~/.config/Unknown Organization/Glimmerpad.conf); a value found there is
// carried over once into the settings file, which then holds it.
void adoptStrayUpdateSetting(QSettings& defaults) {
    const QString key = QStringLiteral("update/automaticallyChecks");
    const QString stray = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                          QStringLiteral("/Unknown Organization/Glimmerpad.conf");
    if (defaults.contains(key) || !QFileInfo::exists(stray)) return;
    const QSettings old(stray, QSettings::IniFormat);
    if (const std::optional<bool> value = defaults::boolean(old, key)) defaults::setBoolean(defaults, key, *value);
}

#ifdef GLIMMERPAD_UPDATE_TEST_OPTION
// Only in the build that the updater's process test runs, never shipped:
// "--update-test-feed <feed URL> <base64 public key> <CA file>" points the
// updater at a feed on 127.0.0.1 signed with a test key and checks soon after
// start; a file "test-version" beside the executable stands for the version
// that a separate build would carry.
void applyUpdateTestInfo(const QStringList& arguments, QVariantMap& info) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--update-test-feed"));
    if (at < 0 || at + 3 >= arguments.size()) return;
    info.insert(UpdateConfiguration::feedURLKey, arguments.at(at + 1));
    info.insert(UpdateConfiguration::publicKeyKey, arguments.at(at + 2));
    QFile version(QCoreApplication::applicationDirPath() + QStringLiteral("/test-version"));
    if (version.open(QIODevice::ReadOnly)) {
        info.insert(UpdateConfiguration::versionKey, QString::fromUtf8(version.readAll()).trimmed());
    }
}

void applyUpdateTestFeed(const QStringList& arguments, FeedUpdater::Options& options) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--update-test-feed"));
    if (at < 0 || at + 3 >= arguments.size()) return;
    options.caFile = arguments.at(at + 3);
    options.firstAutomaticCheckMs = 500;
}
#endif

#ifdef GLIMMERPAD_LINEAR_TEST_OPTION
// Only in the build that the end-to-end tests run, never shipped:
// "--linear-test-server <port> <CA file>" sends the Linear traffic to a
// stand-in on 127.0.0.1 that serves the test hosts with that CA.
void applyLinearTestServer(const QStringList& arguments, AppControllers& controllers) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--linear-test-server"));
    if (at < 0 || at + 2 >= arguments.size()) return;
    QFile ca(arguments.at(at + 2));
    if (!ca.open(QIODevice::ReadOnly)) return;
    quillstone::LinearCurlOptions transport;
    transport.caPem = ca.readAll();
    transport.connectTo = {"::127.0.0.1:" + arguments.at(at + 1).toUtf8()};
    controllers.setLinearEndpoint(quillstone::LinearHosts::forTests(), transport);
}
#endif

// Once the person has left the application alone for a while, what it keeps
// only to be quick is given back: the previews not seen lately, the
// recognition engine (made again for the next capture's text), the screen
// grabber's buffers and the allocator's free memory. The overlay panels kept
// after a selection go by themselves before the first pass.
constexpr std::chrono::seconds kIdleRelease{40};
constexpr qint64 kIdlePreviewBytes = 8LL * 1024 * 1024;

void releaseWhenIdle(IdleRelease& release, std::shared_ptr<quillstone::TesseractTextRecognizer> recognizer,
                     std::shared_ptr<ScreenCaptureService> captureService) {
    release.addStep([captureService] {
        PreviewImageCache::shared().trim(kIdlePreviewBytes);
        captureService->releaseIdleMemory();
        return false;
    });
    release.addBackgroundStep([recognizer] {
        recognizer->releaseIdleEngines(kIdleRelease);
        // An engine still reading (or given back only lately) goes next time.
        return recognizer->enginesKept() > 0 || recognizer->enginesInUse() > 0;
    });
    release.addBackgroundStep([] {
        releaseFreeHeapMemory();
        return false;
    });
    release.watchApplication();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glimmerpad"));
    QApplication::setDesktopFileName(QStringLiteral("org.glimmerpad.Glimmerpad"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(new BandedPaintStyle);
    exposeOwnWindowsAsWindows();
    // Captures of several large screens exceed Qt's default limit of 128 MB.
    QImageReader::setAllocationLimit(1024);
    installKoreanInterface(application);

    const QStringList arguments = QApplication::arguments();
    const LaunchOptions options = LaunchOptions::parse(arguments);
    SingleInstance instance(SingleInstance::defaultDirectory(), options.dataDirectory.value_or(defaultDataRoot()));
    switch (instance.claim()) {
    case SingleInstance::Role::secondary: return 0;
    case SingleInstance::Role::failed:
        std::fprintf(stderr, "glimmerpad: %s\n", qPrintable(instance.failureDescription()));
        return 1;
    case SingleInstance::Role::primary: break;
    }
    const StartupWarmUp warmUp;
    QuitSignals quitSignals;

    GlimmerpadApp* shell = nullptr;
    NotebookServices services;
    services.arguments = arguments;
    // Dialogs open without a parent: the sidebar and the settings window
    // come and go, and a dialog must not go with them.
    const auto fileChooser = std::make_shared<FileDialogChooser>();
    services.fileChooser = fileChooser;
    CapturePreferences::shared().setFileChooser(fileChooser);
    const auto recognizer = std::make_shared<quillstone::TesseractTextRecognizer>();
    services.textRecognizer = recognizer;
    const auto captureService = std::make_shared<ScreenCaptureService>(
        makeScreenCaptureBackend(), [] { return CapturePreferences::shared().includesWindowShadow(); });
    services.captureService = captureService;
    const auto controllers = std::make_shared<AppControllers>([] { return std::make_unique<X11HotKeyRegistry>(); });
#ifdef GLIMMERPAD_LINEAR_TEST_OPTION
    applyLinearTestServer(arguments, *controllers);
#endif
    services.controllers = controllers;
    services.makeQuickNotePanel = GlimmerpadApp::panelFactory([&shell] { return shell; });
    services.inputCommit = std::make_shared<FocusedNoteCommit>();
    services.pasteboard = std::make_shared<SystemPasteboard>();
    InputMethodWatcher inputWatcher;
    inputWatcher.install();
    services.frontmostApplication = std::make_shared<X11FrontmostApplication>();
    NotebookModel model(std::move(services));

    UpdateConfiguration configuration;
    configuration.info = applicationInfo();
#ifdef GLIMMERPAD_UPDATE_TEST_OPTION
    applyUpdateTestInfo(arguments, configuration.info);
#endif
    configuration.executablePath = QFileInfo(QApplication::applicationFilePath()).canonicalFilePath();
    configuration.installRoot = UpdateConfiguration::defaultInstallRoot();
    AppUpdateModel::Hooks hooks;
    hooks.prepareForRestart = [&model] { return model.prepareForRestart(); };
    hooks.restartFailure = [&model] {
        return model.errorMessage().value_or(QStringLiteral("메모를 저장한 뒤 다시 업데이트해 주세요."));
    };
    hooks.hideSidebar = [&model] {
        QuickNotePanelControlling* panel = model.quickPanel();
        const bool showing = panel && panel->isVisible();
        model.hideQuickNoteForUpdate();
        return showing;
    };
    hooks.showSidebar = [&model] { model.showQuickNote(); };
    hooks.activate = [] {
        if (QWidget* window = QApplication::activeWindow()) window->raise();
    };
    hooks.alert = showAlert;
    AppUpdateModel* updatesModel = nullptr;
    hooks.presentOffer = [&updatesModel](bool activate) {
        if (updatesModel) UpdateOfferDialog::present(*updatesModel, activate);
    };
    adoptStrayUpdateSetting(userDefaults());
    QString relaunchExecutable;
    auto makeUpdater = [&](SoftwareUpdaterDelegate& delegate, const UpdateConfiguration& config) {
        FeedUpdater::Options updaterOptions;
        updaterOptions.settings = &userDefaults();
#ifdef GLIMMERPAD_UPDATE_TEST_OPTION
        applyUpdateTestFeed(arguments, updaterOptions);
#endif
        updaterOptions.relaunch = [&](const QString& executable) {
            relaunchExecutable = executable;
            if (shell && !shell->requestQuit(GlimmerpadApp::QuitSource::user)) relaunchExecutable.clear();
        };
        return std::make_unique<FeedUpdater>(delegate, config, updaterOptions);
    };
    AppUpdateModel updates(configuration, arguments, makeUpdater, hooks);
    updatesModel = &updates;

    // X11 has no screen-recording permission: every check asks the display.
    OnboardingModel onboarding(userDefaults(), x11ScreenAccessChecks());

    NotebookSettingsHost settingsHost(model, RetentionPreferences::shared());
    XdgLoginLaunchService loginService;
    // A login entry written by an earlier version names that version's
    // folder; it is pointed at the installed copy's current version.
    try {
        loginService.repinToCurrentVersion();
    } catch (const std::exception&) {
        // The settings window shows the entry as it is.
    }
    auto makeSettingsWindow = [&settingsHost, &loginService, &updates, &model]() -> SettingsWindow* {
        SettingsView::Sections sections;
        sections.update = [&updates]() -> QWidget* { return new AppUpdateSettings(updates); };
        sections.linear = [&model]() -> QWidget* { return new LinearPageHost(model); };
        return new SettingsWindow(settingsHost, CapturePreferences::shared(), loginService, std::move(sections));
    };

    GlimmerpadApp app(model, updates,
                      {arguments, [&onboarding] { onboarding.registerOnFirstLaunch(); },
                       [&onboarding] { onboarding.showAgain(); }, nullptr, makeSettingsWindow, &onboarding});
    shell = &app;
    app.setSheetAdder([&onboarding](SheetFactories& sheets) { addPermissionHelpSheet(sheets, onboarding); });
    // A capture whose image could not be saved is recovered in a sheet of the library window.
    CaptureRecoveryOpener recoveryOpener(model, [&app]() -> QWidget* {
        app.showLibrary();
        return app.libraryWindow();
    });
    QObject::connect(&instance, &SingleInstance::reopenRequested, &app, [&app] { app.reopen(); });
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app,
                     [&app] { app.requestQuit(GlimmerpadApp::QuitSource::signal); });
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &app, [&app](QSessionManager& manager) {
        if (!app.requestQuit(GlimmerpadApp::QuitSource::sessionManager) && manager.allowsInteraction()) {
            manager.cancel();
        }
    });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &app, [&app] { app.shutDown(); });
    IdleRelease idleRelease(kIdleRelease);
    releaseWhenIdle(idleRelease, recognizer, captureService);
    // Launched before the loop starts: entering the loop first connects the
    // accessibility bridge to the session bus, which would delay the sidebar.
    // Nothing in the launch waits for the loop or quits it.
    app.launch();
    // The region overlay's windows are made as soon as the launch is done,
    // not by the first hot-key press.
    QTimer::singleShot(0, captureService.get(), [service = captureService.get()] { service->keepOverlayReady(); });

    const int code = QApplication::exec();
    app.shutDown();
    instance.release();
    // The new version starts last, after the hot keys and the instance lock
    // were released.
    if (!relaunchExecutable.isEmpty()) QProcess::startDetached(relaunchExecutable, arguments.mid(1));
    return code;
}
