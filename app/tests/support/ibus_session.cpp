/*
 * Brings up a D-Bus daemon, an ibus daemon on that bus and the Hangul engine, in that order, since
 * each step needs the one before. The steps are linked through environment variables of this
 * process, which its children inherit. A step that fails records its reason and returns with `ok_`
 * still false, and the destructor stops what was started.
 */
#include "ibus_session.h"

#include "time_scale.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QThread>

namespace {

using quillstone::testing::scaled;

// Gives the program's exit code, or -1 when it could not start, crashed or ran out of time; a late
// program is killed and reaped first.
int run(const QString& program, const QStringList& arguments, int timeoutMs = 5000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(scaled(timeoutMs))) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace

IbusSession::IbusSession() {
    if (QStandardPaths::findExecutable("ibus-daemon").isEmpty() || QStandardPaths::findExecutable("ibus").isEmpty()) {
        failure_ = "ibus is not installed";
        return;
    }
    qputenv("XDG_CONFIG_HOME", QDir(home_.path()).filePath("config").toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(home_.path()).filePath("cache").toUtf8());
    qputenv("HOME", home_.path().toUtf8());

    bus_ = std::make_unique<QProcess>();
    bus_->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!bus_->waitForStarted(scaled(5000))) {
        failure_ = "dbus-daemon did not start";
        return;
    }
    QDeadlineTimer deadline(scaled(5000));
    QByteArray address;
    // The address may come in pieces, so reading goes on until its line end or the deadline.
    while (!deadline.hasExpired() && !address.contains('\n')) {
        bus_->waitForReadyRead(100);
        address += bus_->readAllStandardOutput();
    }
    address = address.trimmed();
    if (address.isEmpty()) {
        failure_ = "dbus-daemon gave no address";
        return;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    if (run("ibus-daemon", {"--xim", "--daemonize", "--replace", "--panel=disable"}) != 0) {
        failure_ = "ibus-daemon did not start";
        return;
    }
    // The daemon answers once its bus is up; the engine may take a moment.
    QDeadlineTimer engineDeadline(scaled(15000));
    while (!engineDeadline.hasExpired()) {
        if (run("ibus", {"engine", "hangul"}) == 0) {
            QProcess query;
            query.start("ibus", {"engine"});
            query.waitForFinished(scaled(3000));
            // Exit code 0 alone is not taken as proof: the engine in use is asked for and must be
            // the one just set.
            if (query.readAllStandardOutput().trimmed() == "hangul") {
                ok_ = true;
                break;
            }
        }
        QThread::msleep(200);
    }
    if (!ok_) {
        failure_ = "the hangul engine did not answer";
        return;
    }
    qputenv("QT_IM_MODULE", "ibus");
}

IbusSession::~IbusSession() {
    // Asked while the bus still runs: the daemon put itself in the background, so there is no
    // QProcess to terminate.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) run("ibus", {"exit"}, 3000);
    if (bus_) {
        bus_->terminate();
        if (!bus_->waitForFinished(3000)) {
            bus_->kill();
            bus_->waitForFinished();
        }
    }
}
