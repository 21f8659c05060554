#pragma once

#include "sharing/pasteboard.h"

class QClipboard;

namespace glimmerpad {

// The desktop clipboard behind the core's pasteboard interface. Used on the
// GUI thread only: a write from any other thread is refused.
//
// An item becomes one QMimeData set in one call, so the previous content
// stays until the new one replaces it whole. "text/plain" is set as text (Qt
// then also offers UTF8_STRING and the other text targets X11 readers ask
// for); every other type is set byte for byte as the core built it. The write
// counts only when the clipboard then hands back our data: another owner
// taking the selection at once, or a clipboard that did not take it, is a
// refusal.
class SystemPasteboard : public quillstone::Pasteboard {
public:
    // `clipboard` defaults to the application's.
    explicit SystemPasteboard(QClipboard* clipboard = nullptr);

    bool write(const quillstone::PasteboardItem& item) override;

private:
    QClipboard* clipboard_;
};

}  // namespace glimmerpad
