#include "sharing/document_rtf.h"

#include "sharing/document_drawing.h"
#include "util/fs.h"

#include <cmath>
#include <cstdint>

namespace quillstone {

namespace {

constexpr int kTwipsPerPoint = 20;
constexpr int kLargestShownWidth = 600;  // points

// Pixel sizes go in as they are, shown sizes in twips. A 1200 × 800 PNG is shown 600 × 400 pt,
// giving goals of 12000 and 8000; a 300 pixel wide one stays at 300 pt.
void appendPicture(QByteArray& out, const QByteArray& png) {
    const QSize size = pngPixelSize(png);
    const double shownWidth = std::min<double>(size.width(), kLargestShownWidth);
    const double shownHeight = size.height() * shownWidth / size.width();
    out.append("{\\pict\\pngblip\\picw");
    out.append(QByteArray::number(size.width()));
    out.append("\\pich");
    out.append(QByteArray::number(size.height()));
    out.append("\\picwgoal");
    out.append(QByteArray::number(std::lround(shownWidth * kTwipsPerPoint)));
    out.append("\\pichgoal");
    out.append(QByteArray::number(std::lround(shownHeight * kTwipsPerPoint)));
    // Ends the control word; otherwise the first hex digits could be read as part of its number.
    out.append('\n');
    out.append(png.toHex());
    out.append("}");
}

}  // namespace

QByteArray rtfText(const QString& text) {
    QByteArray out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out.append('\\');
            out.append(static_cast<char>(u));
        } else if (u == '\n') {
            out.append("\\par\n");
        } else if (u == '\t') {
            // The blank ends the control word and is not shown.
            out.append("\\tab ");
        } else if (u < 0x20 || u == 0x7f) {
            // Control characters have no place in RTF text.
        } else if (u < 0x80) {
            out.append(static_cast<char>(u));
        } else {
            // One \u per UTF-16 code unit, as a signed 16-bit number, with "?"
            // as the fallback for readers without Unicode.
            out.append("\\u");
            out.append(QByteArray::number(static_cast<int>(static_cast<std::int16_t>(u))));
            out.append('?');
        }
    }
    return out;
}

QByteArray documentRtf(const DocumentBody& document, std::stop_token stop) {
    checkStop(stop);
    const QByteArray family = rtfText(documentFont(14, false).family());
    QByteArray out;
    out.append("{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\n{\\fonttbl{\\f0\\fnil\\fcharset0 ");
    out.append(family);
    out.append(";}}\n{\\colortbl;\\red0\\green0\\blue0;}\n");
    // Title paragraph and the blank line after it.
    out.append("\\pard\\plain\\f0\\fs44\\b\\cf1 ");
    out.append(rtfText(document.title));
    out.append("\\par\n\\par\n");
    // Body paragraphs: 14 pt with 12 pt after each.
    out.append("\\pard\\plain\\sa240\\f0\\fs28\\cf1 ");
    // \plain above has already reset the title's bold and size. The blank after \cf1 matters as
    // well: without it, text starting with a digit would extend the color number.
    for (const DocumentEntry& entry : document.entries) {
        checkStop(stop);
        out.append(QByteArray::number(entry.ordinal));
        out.append(".\\par\n");
        if (entry.png) {
            appendPicture(out, *entry.png);
            out.append("\\par\n");
        }
        out.append(rtfText(entry.note));
        out.append("\\par\n\\par\n");
    }
    out.append("}");
    return out;
}

}  // namespace quillstone
