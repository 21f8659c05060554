#pragma once

#include "sharing/document_body.h"

#include <QByteArray>
#include <QIODevice>
#include <stop_token>

namespace quillstone {

// Writes a document as a PDF of A4 pages (595 × 842 pt, 72 dpi): the title in
// bold 20 pt, then per entry its ordinal line, its image (never enlarged, at
// most 511 pt wide and 650 pt high, stored losslessly) and its note in 12 pt,
// top to bottom inside 42 pt margins, with 16 pt after every text block and
// image. A text block continues on the next page when it does not fit; an
// entry starts on a new page when less than 122 pt remain above the margin.
// Stops when asked (Cancelled), before every entry and every text frame.
void writeDocumentPdf(const DocumentBody& document, QIODevice& output, std::stop_token stop = {});

QByteArray documentPdf(const DocumentBody& document, std::stop_token stop = {});

}  // namespace quillstone
