#pragma once

#include "sharing/document_body.h"

#include <QByteArray>
#include <stop_token>

namespace quillstone {

// A whole document as one PNG picture 1200 pixels wide on white: the title
// (bold 36 px), then per entry its ordinal (bold 26 px), its image (never
// enlarged, at most 1104 px wide) and its note (26 px), inside 48 px margins.
class DocumentImageRenderer {
public:
    static constexpr int kWidth = 1200;
    static constexpr int kLargestHeight = 24000;

    // Lays the whole picture out first, reading only image headers, and refuses
    // with DocumentError::tooLarge as soon as the next piece would pass 24,000
    // pixels, so a refused document costs no bitmap. Stops when asked
    // (Cancelled) before each entry, each drawn block and the encoding.
    static QByteArray png(const DocumentBody& document, std::stop_token stop = {});

    // The picture height the document would get (same checks as png, no drawing).
    static int height(const DocumentBody& document, std::stop_token stop = {});
};

}  // namespace quillstone
