#pragma once

#include <QByteArray>
#include <QStringList>
#include <optional>
#include <vector>

namespace glimmerpad::testing {

inline constexpr const char* clipboardReaderFlag = "--clipboard-reader";

// Runs this program again as a second X client reading `types` off the
// clipboard, while this process keeps serving its selection. One entry per
// type, empty when the reader did not find it; nothing when the reader failed.
std::optional<std::vector<std::optional<QByteArray>>> readClipboardElsewhere(const QStringList& types);

// Reads one type off the clipboard with xclip, which waits for each part of
// a long transfer as long as it takes; Qt's own reader gives up after five
// seconds without a part, which a busy machine can reach with a large item.
// Nothing when xclip failed or did not end within `deadline` ms.
std::optional<QByteArray> readClipboardWithXclip(const QString& type, int deadline);

}  // namespace glimmerpad::testing
