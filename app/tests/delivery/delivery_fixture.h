/*
 * Sets up a complete delivery environment in a temporary directory for each test: constructing
 * Library seeds the fake server and the store, then wires one DeliveryServices that the
 * controllers and the status reader share. A test puts work in with capture or finalised, drives
 * it with runPass, and reads the outcome back through status. To catch a pass midway, it scripts a
 * held request on the server, starts the controller and calls waitForHeld.
 */
#pragma once

// A library file delivering to the fake tracker through the real worker, the
// keyring-backed provider over an in-memory key store, and a controller.
#include "util/background_thread.h"
#include "fake_linear_server.h"
#include "memory_credential_store.h"
#include "test_images.h"
#include "time_scale.h"

#include "delivery/delivery_store.h"
#include "linear/linear_connections.h"
#include "model/delivery/delivery_controller.h"
#include "model/delivery/delivery_services.h"
#include "model/delivery/keychain_linear_provider.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <memory>

namespace deliveryviews {

using namespace quillstone;
using namespace quillstone::testing;
using namespace glimmerpad;

// The saved connection, the stored API key and the project's destination are tied together by this
// id alone, so the three uses must stay equal.
inline const QString kConnection = QStringLiteral("0C0C0C0C-0000-4000-8000-000000000001");

class Library {
public:
    explicit Library(FakeLinearServer& server, DeliveryPolicy policy = DeliveryPolicy::onFinalization)
        : server(server),
          store(QDir(dir_.path()).filePath(QStringLiteral("notebook.sqlite"))),
          storage(QDir(dir_.path()).filePath(QStringLiteral("assets")), store),
          keys(std::make_shared<apptest::MemoryCredentialStore>()) {
        server.addTeam({QStringLiteral("team-1"), QStringLiteral("One"), QStringLiteral("ONE")});
        server.addProject({QStringLiteral("project-1"), QStringLiteral("P1"), QStringLiteral("team-1")});
        LinearConnections(store).saveLinearConnection(kConnection, server.account());
        keys->keys.insert(kConnection, server.options().apiKey);
        projectID = store.createProject(QStringLiteral("프로젝트"), destination(policy)).id;
        workID = store.createWork(projectID, QStringLiteral("작업")).id;
        services = std::make_shared<DeliveryServices>(
            store, storage,
            std::make_shared<KeychainLinearProvider>(keys, server.transportOptions(), LinearHosts::forTests()),
            LinearHosts::forTests());
    }
    // Background work of the models ends before the library closes.
    ~Library() { quillstone::backgroundPool()->waitForDone(); }

    static Destination destination(DeliveryPolicy policy = DeliveryPolicy::onFinalization) {
        // The team and project ids repeat the ones the constructor adds to the fake server; change
        // them together.
        return {kConnection, QStringLiteral("org-fake"), QStringLiteral("team-1"), QStringLiteral("project-1"), policy};
    }

    CaptureItem capture(const QString& note, QRgb color = 0xff3366cc) {
        const CaptureTicket ticket = CaptureJournal(store).beginCapture(workID);
        const CaptureItem item = storage.save(solidPng(64, 48, color), ticket);
        store.updateNote(item.id, note);
        // Read again after updateNote, because the item returned by the save predates the note.
        return store.item(item.id);
    }
    // A finalised capture's automatic job.
    QString finalised(const QString& note, QRgb color = 0xff3366cc) {
        const CaptureItem item = capture(note, color);
        store.finalize(item.id);
        for (const TransferJob& job : store.jobs())
            if (job.itemID == item.id) return job.id;
        // An empty id means that finalising queued no job for this item.
        return {};
    }
    std::optional<DeliveryStatus> status(const QString& jobID) { return services->delivery.deliveryStatus(jobID); }

    std::unique_ptr<DeliveryController> controller(DeliveryController::Clock clock = {}) {
        return std::make_unique<DeliveryController>(services, std::move(clock));
    }

private:
    // Declared ahead of the store and storage because their paths come from it during
    // initialisation; reverse destruction order also removes the directory only after both are
    // gone.
    QTemporaryDir dir_;

public:
    FakeLinearServer& server;
    NotebookStore store;
    CaptureStorage storage;
    std::shared_ptr<apptest::MemoryCredentialStore> keys;
    std::shared_ptr<DeliveryServices> services;
    QString projectID;
    QString workID;
};

// Runs one pass and waits for its end.
inline void runPass(DeliveryController& controller) {
    bool done = false;
    // Call this with no pass running: a runDue during a pass calls back at once, and the wait
    // would end before that pass does.
    controller.runDue([&done] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, scaled(20000)));
}

// Waits for a held request while the event loop runs (timers, continuations).
inline bool waitForHeld(const FakeLinearServer& server) {
    // Each poll gives the server only 5 ms, so control soon returns to qWaitFor, which processes
    // events between polls.
    return QTest::qWaitFor([&] { return server.waitForHeld(1, std::chrono::milliseconds(5)); }, scaled(10000));
}

}  // namespace deliveryviews
