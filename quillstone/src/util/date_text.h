#pragma once

#include <QDateTime>
#include <optional>
#include <string_view>

namespace quillstone {

// The stored date form read straight from its UTF-8 bytes, as parseDate reads
// it from a string: rows are decoded without building a string per date.
std::optional<QDateTime> parseDate(std::string_view utf8);

}  // namespace quillstone
