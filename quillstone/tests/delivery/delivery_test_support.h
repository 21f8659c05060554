/*
 * Sets up what the delivery tests share: a notebook database and an assets folder on disk, joined
 * to a delivery worker whose requests go to a fake tracker. A test calls setUp() first, because
 * capture() needs the work created there. It then finalises or enqueues captures, runs a pass and
 * reads the outcome back from the store. Storage, queue and worker share that one store, so a test
 * can change the library between passes, or during one, and see how the worker reacts.
 */
#pragma once

#include "delivery/delivery_store.h"
#include "delivery/delivery_worker.h"
#include "delivery/linear_remote_provider.h"
#include "fake_linear_provider.h"
#include "fake_linear_server.h"
#include "linear/linear_connections.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "test_images.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>

namespace deliverytest {

using namespace quillstone;
using namespace quillstone::testing;

inline const QString kConnection = QStringLiteral("0C0C0C0C-0000-4000-8000-000000000001");

using FakeProvider = FakeLinearProvider;

// A library file with one project delivering to the fake tracker's
// team-1/project-1 on finalisation, its connection, a worker and its store.
class DeliveryLibrary {
public:
    // Without a folder the library lives in dir_, which is deleted with this object; a given
    // folder is left in place.
    explicit DeliveryLibrary(FakeLinearServer& server, const QString& folder = {})
        : path_(folder.isEmpty() ? dir_.path() : folder),
          store(QDir(path_).filePath(QStringLiteral("notebook.sqlite"))),
          storage(QDir(path_).filePath(QStringLiteral("assets")), store), delivery(store), provider(server),
          worker(delivery, storage, provider, LinearHosts::forTests()) {}

    static Destination destination(DeliveryPolicy policy = DeliveryPolicy::onFinalization) {
        return {kConnection, QStringLiteral("org-fake"), QStringLiteral("team-1"), QStringLiteral("project-1"),
                policy};
    }

    // Tracker contents and the connection row; a project and a work.
    void setUp(FakeLinearServer& server, DeliveryPolicy policy = DeliveryPolicy::onFinalization) {
        server.addTeam({QStringLiteral("team-1"), QStringLiteral("One"), QStringLiteral("ONE")});
        server.addProject({QStringLiteral("project-1"), QStringLiteral("P1"), QStringLiteral("team-1")});
        LinearConnections(store).saveLinearConnection(kConnection, server.account());
        // The destination names the team and project added to the server above, so the three have
        // to be changed together.
        projectID = store.createProject(QStringLiteral("프로젝트"), destination(policy)).id;
        workID = store.createWork(projectID, QStringLiteral("작업")).id;
    }

    // A capture with a real stored image.
    CaptureItem capture(const QString& note, QRgb color = 0xff3366cc) {
        const CaptureTicket ticket = CaptureJournal(store).beginCapture(workID);
        const CaptureItem item = storage.save(solidPng(64, 48, color), ticket);
        store.updateNote(item.id, note);
        // Read again, because the copy returned by save() predates the note.
        return store.item(item.id);
    }

    std::optional<TransferJob> job(const QString& id) {
        for (const TransferJob& j : store.jobs())
            if (j.id == id) return j;
        return std::nullopt;
    }
    // Empty when the item has no automatic job, for instance when its delivery was enqueued by
    // hand.
    QString automaticJob(const QString& itemID) {
        for (const TransferJob& j : store.jobs())
            if (j.itemID == itemID && j.intent == QLatin1String(TransferJob::automaticCreate)) return j.id;
        return {};
    }

    // Blocks until the pass ends. Passing a later time makes waiting retries due without sleeping.
    void runPass(const QDateTime& now = QDateTime::currentDateTimeUtc(), std::stop_token stop = {}) {
        worker.runDue(now, stop).waitForFinished();
    }

private:
    // Declaration order matters: the members below are built from path_ and from each other.
    // Destruction runs in reverse, so the worker goes first and the temporary directory last,
    // after the store.
    QTemporaryDir dir_;
    QString path_;

public:
    NotebookStore store;
    CaptureStorage storage;
    DeliveryStore delivery;
    FakeProvider provider;
    DeliveryWorker worker;
    QString projectID;
    QString workID;
};

}  // namespace deliverytest
