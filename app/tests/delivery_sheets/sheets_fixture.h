/*
 * Sets up a notebook in a temporary directory and connects it to the fake tracker, so tests can
 * start from a delivery in a chosen state. Captures go through the real journal and storage, and
 * finalising one queues its automatic issue job. A worker pass then runs the due jobs against the
 * tracker, whose answers can be dropped to leave a job unconfirmed. The server belongs to the test
 * and must outlive the library. waitUntil() runs the event loop while a test waits for a model to
 * finish.
 */
#pragma once

// A library on disk whose project delivers to the fake tracker, with helpers
// that put jobs into the states the delivery sheets work on.
#include "util/background_thread.h"
#include "delivery/delivery_store.h"
#include "delivery/delivery_worker.h"
#include "delivery/linear_remote_provider.h"
#include "fake_linear_provider.h"
#include "fake_linear_server.h"
#include "linear/linear_connections.h"
#include "sharing/sharing_document.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "test_images.h"
#include "time_scale.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <memory>

namespace sheetstest {

using namespace quillstone;
using namespace quillstone::testing;

// The saved connection and destination() must use the same id, or the project would deliver
// through a connection that the store does not know.
inline const QString kConnection = QStringLiteral("0C0C0C0C-0000-4000-8000-000000000001");

using CountingProvider = FakeLinearProvider;

class SheetsLibrary {
public:
    // Members are built in the order of their declaration, so the store is ready before the
    // storage and the delivery store that take it. The connection is saved before the project
    // whose destination names it.
    explicit SheetsLibrary(FakeLinearServer& server)
        : server_(server),
          store(std::make_shared<NotebookStore>(QDir(dir_.path()).filePath(QStringLiteral("notebook.sqlite")))),
          storage(std::make_shared<CaptureStorage>(QDir(dir_.path()).filePath(QStringLiteral("assets")), *store)),
          provider(std::make_shared<CountingProvider>(server)),
          delivery(*store) {
        server.addTeam({QStringLiteral("team-1"), QStringLiteral("One"), QStringLiteral("ONE")});
        server.addProject({QStringLiteral("project-1"), QStringLiteral("P1"), QStringLiteral("team-1")});
        LinearConnections(*store).saveLinearConnection(kConnection, server.account());
        projectID = store->createProject(QStringLiteral("디자인 검토"), destination()).id;
        workID = store->createWork(projectID, QStringLiteral("로그인 화면 점검")).id;
    }
    // Background work may still use the store, the storage or the server, so it has to end before
    // the members are destroyed.
    ~SheetsLibrary() { quillstone::backgroundPool()->waitForDone(); }

    // The ids match the team and project registered in the constructor. With this policy,
    // finalising a capture queues a job without a draft.
    static Destination destination() {
        return {kConnection, QStringLiteral("org-fake"), QStringLiteral("team-1"), QStringLiteral("project-1"),
                DeliveryPolicy::onFinalization};
    }

    // Does not finalise the item, so no job is queued yet. The item is read again at the end
    // because the one returned by save() predates the note.
    CaptureItem capture(const QString& note, QRgb color = 0xff3366cc) {
        const CaptureTicket ticket = CaptureJournal(*store).beginCapture(workID);
        const CaptureItem item = storage->save(solidPng(64, 48, color), ticket);
        store->updateNote(item.id, note);
        return store->item(item.id);
    }

    SharingDocument document() { return prepareDocument(*storage, workID); }

    // An issue of the destination's team and project.
    FakeLinearServer::Issue addIssue(const QString& id, const QString& identifier, const QString& title) {
        FakeLinearServer::Issue issue{id, identifier,
                                      QStringLiteral("https://linear.test/fake/issue/") + identifier, title,
                                      QStringLiteral("본문"), QStringLiteral("team-1"), QStringLiteral("project-1")};
        server_.addIssue(issue);
        return issue;
    }

    // Runs what is due at this moment and blocks until it is done. The wait also keeps the worker,
    // a local object, alive for as long as its work runs.
    void runPass() {
        DeliveryWorker worker(delivery, *storage, *provider, LinearHosts::forTests());
        worker.runDue(QDateTime::currentDateTimeUtc(), {}).waitForFinished();
    }

    // Runs the due jobs while the tracker drops the answers of `operation`.
    void runPassDropping(const QString& operation, FakeLinearScript::Drop drop) {
        server_.script(operation, {.drop = drop});
        runPass();
        // Without this, later requests of the same operation would lose their answers too.
        server_.clearScripts();
    }

    // A finalised capture whose automatic issue create got no answer.
    QString unconfirmedIssue(const QString& note, FakeLinearScript::Drop drop) {
        // The pass runs every due job, so another issue create queued earlier would lose its
        // answer as well.
        const CaptureItem item = capture(note);
        store->finalize(item.id);
        runPassDropping(QStringLiteral("GlimmerpadIssueCreate"), drop);
        return jobFor(item.id);
    }

    // Gives the first job in the store's order if the item has several, and an empty string if it
    // has none.
    QString jobFor(const QString& itemID) {
        for (const TransferJob& job : store->jobs())
            if (job.itemID == itemID) return job.id;
        return {};
    }
    // An unknown id also gives cancelled, so a test that expects that state should check the
    // record too.
    TransferState state(const QString& jobID) {
        for (const TransferJob& job : store->jobs())
            if (job.id == jobID) return job.state;
        return TransferState::cancelled;
    }
    // The job must exist: the result is dereferenced without a check.
    DeliveryRecord record(const QString& jobID) { return *delivery.deliveryRecord(jobID); }

private:
    // Declared before the store and the storage, so the directory is removed only after both are
    // gone.
    QTemporaryDir dir_;
    FakeLinearServer& server_;

public:
    std::shared_ptr<NotebookStore> store;
    std::shared_ptr<CaptureStorage> storage;
    std::shared_ptr<CountingProvider> provider;
    DeliveryStore delivery;
    QString projectID;
    QString workID;
};

// Waits on the event loop until `done` holds; false after ten seconds.
template <class Done>
bool waitUntil(Done done) {
    // qWaitFor() handles events between its checks, which lets results from background work reach
    // the models on this thread. A blocking wait would hold them back.
    return QTest::qWaitFor(done, scaled(10000));
}

}  // namespace sheetstest
