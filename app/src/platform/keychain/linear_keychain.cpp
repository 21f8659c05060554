/*
 * Turns asynchronous keyring jobs into blocking calls that return a key or throw. read(), save()
 * and remove() check the connection id, then give runJob() a function that builds their job.
 * runJob() posts it to the shared keyring thread and waits on a future that the job's finished
 * handler fulfils. Each method then maps the job's error to its own exceptions, because a missing
 * item means something different to each.
 */
#include "platform/keychain/linear_keychain.h"

#include "linear/linear_client.h"
#include "linear/linear_error.h"
#include "util/identifiers.h"

#include <QCoreApplication>
#include <QThread>
#include <future>
#include <memory>
#include <mutex>
#include <qt6keychain/keychain.h>

namespace glimmerpad {
namespace {

using quillstone::LinearCredentialError;
using quillstone::LinearError;

// Starts as an error, so an outcome nobody filled in cannot pass for success.
struct Outcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// The one thread on which every keyring job lives and finishes. It stops when
// the application object goes away.
QThread* keyringThread() {
    static std::mutex mutex;
    static QThread* thread = nullptr;
    std::lock_guard lock(mutex);
    if (!thread) {
        thread = new QThread();
        thread->setObjectName(QStringLiteral("keyring"));
        thread->start();
        // Runs while the application object is being destroyed. Clearing the pointer lets a later
        // application object get a fresh thread.
        qAddPostRoutine([] {
            std::lock_guard inner(mutex);
            if (!thread) return;
            thread->quit();
            thread->wait();
            delete thread;
            thread = nullptr;
        });
    }
    return thread;
}

// Runs the job that `make` builds on the keyring thread and waits for its end.
Outcome runJob(const QString& service, std::chrono::milliseconds timeout,
               std::function<QKeychain::Job*(const QString&)> make) {
    // The keyring thread ends with the application object, so none may be started without one.
    if (!QCoreApplication::instance()) throw LinearCredentialError();
    // Shared with the finished handler, because a caller that timed out has left while the job may
    // still deliver its result.
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> future = promise->get_future();
    QObject* context = new QObject();
    context->moveToThread(keyringThread());
    bool posted = QMetaObject::invokeMethod(
        context,
        [context, service, make = std::move(make), promise] {
            // Built here, not by the caller, so that the job belongs to the keyring thread and its
            // event loop serves it.
            QKeychain::Job* job = make(service);
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, context, [context, promise](QKeychain::Job* done) {
                // The job deletes itself after finishing, so the result is copied out now.
                Outcome outcome{done->error(), {}};
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done); read && !done->error())
                    outcome.text = read->textData();
                promise->set_value(outcome);
                context->deleteLater();
            });
            job->start();
        },
        Qt::QueuedConnection);
    // A timeout does not cancel the job: a save or removal reported as failed can still take
    // effect afterwards.
    if (!posted || future.wait_for(timeout) != std::future_status::ready) throw LinearCredentialError();
    return future.get();
}

void requireConnectionID(const QString& connectionID) {
    if (!quillstone::isCanonicalUuid(connectionID)) throw LinearError(LinearError::Code::authentication);
}

}  // namespace

LinearKeychain::LinearKeychain(QString service, std::chrono::milliseconds timeout)
    : service_(std::move(service)), timeout_(timeout) {}

QString LinearKeychain::read(const QString& connectionID) {
    requireConnectionID(connectionID);
    Outcome outcome = runJob(service_, timeout_, [connectionID](const QString& service) {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(connectionID);
        return job;
    });
    if (outcome.error == QKeychain::EntryNotFound) throw LinearError(LinearError::Code::authentication);
    if (outcome.error != QKeychain::NoError) throw LinearCredentialError();
    // An item holding empty text counts as no key at all.
    if (outcome.text.isEmpty()) throw LinearError(LinearError::Code::authentication);
    return outcome.text;
}

// Both checks come before the job is queued, so a call that throws there leaves the keyring
// untouched.
void LinearKeychain::save(const QString& key, const QString& connectionID) {
    (void)quillstone::LinearClient::checkedKey(key);
    requireConnectionID(connectionID);
    Outcome outcome = runJob(service_, timeout_, [connectionID, key](const QString& service) {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(connectionID);
        job->setTextData(key);
        return job;
    });
    if (outcome.error != QKeychain::NoError) throw LinearCredentialError();
}

void LinearKeychain::remove(const QString& connectionID) {
    requireConnectionID(connectionID);
    Outcome outcome = runJob(service_, timeout_, [connectionID](const QString& service) {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(connectionID);
        return job;
    });
    // Removing an item that is not there succeeds, so a removal can be repeated.
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) throw LinearCredentialError();
}

}  // namespace glimmerpad
