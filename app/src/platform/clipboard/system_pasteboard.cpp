#include "platform/clipboard/system_pasteboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <memory>

namespace glimmerpad {

namespace {

const QString plainTextType = QStringLiteral("text/plain");

bool isGuiThread() {
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Whether what the clipboard now holds is the item we set.
bool holds(const QMimeData* held, const quillstone::PasteboardItem& item) {
    if (!held) return false;
    for (const auto& [type, bytes] : item.representations) {
        if (type == plainTextType) {
            if (!held->hasText() || held->text() != QString::fromUtf8(bytes)) return false;
        } else if (held->data(type) != bytes) {
            return false;
        }
    }
    return true;
}

}  // namespace

SystemPasteboard::SystemPasteboard(QClipboard* clipboard) : clipboard_(clipboard) {}

bool SystemPasteboard::write(const quillstone::PasteboardItem& item) {
    if (!isGuiThread() || item.representations.empty()) return false;
    QClipboard* clipboard = clipboard_ ? clipboard_ : QGuiApplication::clipboard();
    if (!clipboard) return false;

    auto data = std::make_unique<QMimeData>();
    for (const auto& [type, bytes] : item.representations) {
        if (type == plainTextType) {
            data->setText(QString::fromUtf8(bytes));
        } else {
            data->setData(type, bytes);
        }
    }
    const QMimeData* ours = data.get();
    clipboard->setMimeData(data.release());  // the clipboard owns it from here
    const QMimeData* held = clipboard->mimeData();
    // On X11 the owner is handed its own object back; comparing the content
    // as well covers a platform that copies it.
    return held == ours ? holds(ours, item) && clipboard->ownsClipboard() : holds(held, item);
}

}  // namespace glimmerpad
