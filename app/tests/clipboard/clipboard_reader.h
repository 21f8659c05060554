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

}  // namespace glimmerpad::testing
