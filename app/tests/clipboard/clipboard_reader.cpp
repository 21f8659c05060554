/*
 * Reads the clipboard through child processes while this process goes on serving it. Both
 * functions start a child and run a local event loop until the child finishes, reports an error or
 * runs out of time. One child leaves a file per type in a temporary folder; the other, xclip,
 * sends a single type through standard output. A child still running after the loop is killed and
 * its output dropped.
 */
#include "clipboard_reader.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

namespace glimmerpad::testing {

std::optional<std::vector<std::optional<QByteArray>>> readClipboardElsewhere(const QStringList& types) {
    QTemporaryDir folder;
    if (!folder.isValid()) return std::nullopt;
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&reader, &QProcess::finished, &loop, &QEventLoop::quit);
    // QProcess does not emit finished when a program fails to start, so without this the loop
    // would wait for the timer.
    QObject::connect(&reader, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    reader.start(QCoreApplication::applicationFilePath(),
                 QStringList{QString::fromLatin1(clipboardReaderFlag), folder.path()} + types);
    // This process owns the selection: its event loop must run to answer.
    loop.exec();
    if (reader.state() != QProcess::NotRunning) {
        reader.kill();
        reader.waitForFinished();
        return std::nullopt;
    }
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) return std::nullopt;
    std::vector<std::optional<QByteArray>> read;
    for (int i = 0; i < types.size(); ++i) {
        // Files are named by position in types. The reader writes none for a type it did not find,
        // so a file that cannot be opened becomes an empty entry.
        QFile file(folder.filePath(QString::number(i)));
        if (file.open(QIODevice::ReadOnly)) {
            read.emplace_back(file.readAll());
        } else {
            read.emplace_back(std::nullopt);
        }
    }
    return read;
}

std::optional<QByteArray> readClipboardWithXclip(const QString& type, int deadline) {
    QProcess reader;
    QByteArray read;
    QEventLoop loop;
    QObject::connect(&reader, &QProcess::readyReadStandardOutput, &loop, [&] { read += reader.readAllStandardOutput(); });
    QObject::connect(&reader, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&reader, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
    reader.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-target"), type,
                                          QStringLiteral("-out")});
    // This process owns the selection: its event loop must run to answer.
    loop.exec();
    if (reader.state() != QProcess::NotRunning) {
        reader.kill();
        reader.waitForFinished();
        return std::nullopt;
    }
    // Picks up output that arrived after the last readyRead signal was handled.
    read += reader.readAllStandardOutput();
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) return std::nullopt;
    return read;
}

}  // namespace glimmerpad::testing
