// The clipboard tests own a private X server: the clipboard is one per display,
// and tests running beside them on a shared display would take it from them.
// Run as `--clipboard-reader <folder> <type>...`, the program is instead a
// second client that reads the given types off the clipboard into
// <folder>/0, <folder>/1, … ("text/plain" through QMimeData::text()).
#include "clipboard_reader.h"
#include "private_xvfb.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

namespace {

int runReader(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return 2;
    for (int i = 3; i < argc; ++i) {
        const QString type = QString::fromLocal8Bit(argv[i]);
        QByteArray bytes;
        if (type == QStringLiteral("text/plain")) {
            if (!data->hasText()) continue;  // no file: the type is missing
            bytes = data->text().toUtf8();
        } else {
            if (!data->hasFormat(type)) continue;
            bytes = data->data(type);
        }
        QFile out(folder + QLatin1Char('/') + QString::number(i - 3));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return 3;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], glimmerpad::testing::clipboardReaderFlag) == 0) return runReader(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    glimmerpad::testing::PrivateXvfb xvfb(640, 480);
    if (!xvfb.ok()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    qputenv("DISPLAY", xvfb.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    return RUN_ALL_TESTS();
}
