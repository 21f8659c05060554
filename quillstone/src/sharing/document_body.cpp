/*
 * Renders a title and its numbered entries as plain text, Markdown, a single HTML page and a JSON
 * manifest, and gathers the last three with the images into one list of named files. Markdown and
 * manifest refer to an image by the name it has in that list, while the HTML page carries its
 * images inline as Base64 and needs no other file. Rendering leaves the document unchanged; the
 * page and the manifest, the costly parts, give up with Cancelled when a stop is requested.
 */
#include "sharing/document_body.h"

#include "sharing/json_writer.h"
#include "util/fs.h"
#include "util/markdown_lines.h"
#include "util/sha256.h"

#include <QStringList>
#include <algorithm>
#include <future>
#include <thread>

namespace quillstone {

namespace {

const QString kLineFeed = QStringLiteral("\n");

// Each started group of three bytes takes four characters: 0 bytes give 0, 1 to 3 give 4, 4 give
// 8. This must match exactly what encodeBase64() writes, because htmlBytes() leaves a gap of this
// size in the page.
qsizetype base64Size(qsizetype bytes) { return (bytes + 2) / 3 * 4; }

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of `in`,
// written to `out`, which has room for base64Size(in.size()) characters.
// Returns early (false) when a stop is requested.
bool encodeBase64(const QByteArray& in, char* out, std::stop_token stop) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Plain char may be signed; a byte of 0x80 or more would then turn negative and spoil the
    // shifts below.
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.constData());
    const qsizetype size = in.size();
    qsizetype i = 0;
    for (; i + 3 <= size; i += 3) {
        // Looks at the token at the start and then every 786432 bytes (3 << 18), a multiple of
        // three that i does land on.
        if (i % (3 << 18) == 0 && stop.stop_requested()) return false;
        // Three bytes make 24 bits, cut into four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22,
        // 5, 46, which is "TWFu".
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = alphabet[(v >> 6) & 63];
        *out++ = alphabet[v & 63];
    }
    // One or two bytes are left over: "M" becomes "TQ==" and "Ma" becomes "TWE=".
    if (const qsizetype rest = size - i; rest > 0) {
        const unsigned v = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    return true;
}

}  // namespace

// Works in one pass, so the backslashes it adds are not escaped again: a*b becomes a\*b, and a
// backslash in the text is doubled.
QString escapeMarkdown(const QString& text) {
    static const QString special = QStringLiteral("`*_{}[]<>#+-!|");
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) {
            out.append(QStringLiteral("\\\\"));
        } else {
            if (special.contains(c)) out.append(QLatin1Char('\\'));
            out.append(c);
        }
    }
    return out;
}

// Replaces character by character, so the ampersand of an entity just added is not escaped a
// second time, as it would be with successive replacements over the whole text.
QString escapeHtml(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out.append(QStringLiteral("&amp;")); break;
        case '<': out.append(QStringLiteral("&lt;")); break;
        case '>': out.append(QStringLiteral("&gt;")); break;
        case '"': out.append(QStringLiteral("&quot;")); break;
        case '\'': out.append(QStringLiteral("&#39;")); break;
        default: out.append(c);
        }
    }
    return out;
}

int DocumentBody::imageCount() const {
    int count = 0;
    for (const DocumentEntry& entry : entries) count += entry.png ? 1 : 0;
    return count;
}

// Blocks are parted by an empty line, and a note follows its number on a new line, unescaped. An
// entry with neither picture nor note is still listed by its number.
QString DocumentBody::plainText() const {
    QStringList blocks{title};
    for (const DocumentEntry& entry : entries) {
        const QString n = QString::number(entry.ordinal);
        QString block = n + QLatin1Char('.');
        if (entry.png) block += QStringLiteral(" [이미지 ") + n + QLatin1Char(']');
        if (!entry.note.isEmpty()) block += kLineFeed + entry.note;
        blocks.append(block);
    }
    return blocks.join(QStringLiteral("\n\n"));
}

QString DocumentBody::markdown() const {
    // The heading is one line whatever line breaks the title holds; a note's
    // lines all stay inside its item (every kind of line break becomes the
    // line feed that gets the item's indent) and open no block of their own.
    QString heading = withLineFeeds(title);
    heading.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QStringList blocks{QStringLiteral("# ") + escapeMarkdown(heading)};
    for (const DocumentEntry& entry : entries) {
        const QString n = QString::number(entry.ordinal);
        QString block = QStringLiteral("- [ ] ") + (entry.png ? QStringLiteral("캡처") : QStringLiteral("메모"))
                        + QLatin1Char(' ') + n + QStringLiteral("\n\n");
        // An empty note gets a fixed request for a description, so the item has a body here; the
        // HTML page and the manifest leave it empty. Line breaks are unified first because split()
        // below knows the line feed alone.
        const QString body = entry.note.isEmpty() ? QStringLiteral("설명을 추가해 주세요.")
                                                  : escapeBlockStarts(escapeMarkdown(withLineFeeds(entry.note)));
        QStringList lines = body.split(kLineFeed);
        // Two spaces are the width of the "- " marker, which keeps these paragraphs, and the image
        // below, inside the list item.
        for (QString& line : lines) line.prepend(QStringLiteral("  "));
        block += lines.join(kLineFeed);
        if (const auto name = entry.imageName()) {
            block += QStringLiteral("\n\n  ![캡처 ") + n + QStringLiteral("](") + *name + QLatin1Char(')');
        }
        blocks.append(block);
    }
    return blocks.join(QStringLiteral("\n\n")) + kLineFeed;
}

// Works in two steps: the page is laid out in order with a gap for each image, then the gaps are
// filled in parallel. Nothing may change the length of the page once the second step has begun.
QByteArray DocumentBody::htmlBytes(std::stop_token stop) const {
    const QByteArray escapedTitle = escapeHtml(title).toUtf8();
    // An estimate that spares reallocations. It need not be an upper bound: a note full of quotes
    // takes six bytes a character instead of four, and the array then simply grows.
    qsizetype size = 1024 + 2 * escapedTitle.size();
    for (const DocumentEntry& entry : entries) {
        size += 96 + entry.note.size() * 4;
        if (entry.png) size += (entry.png->size() + 2) / 3 * 4;
    }
    // Holds an offset instead of a pointer into the page, because the page may still move in
    // memory while it grows.
    struct InlineImage {
        const QByteArray* png;
        qsizetype offset;
    };
    std::vector<InlineImage> images;
    QByteArray out;
    out.reserve(size);
    out += "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>";
    out += escapedTitle;
    out += "</title>\n";
    // The policy lets the page load nothing but data: images and its own inline style, so a
    // picture has to be embedded to be shown.
    out += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
           "style-src 'unsafe-inline'\">\n";
    out += "<style>body{font:16px -apple-system,sans-serif;max-width:960px;margin:32px auto;padding:0 24px}"
           "section{margin:32px 0;break-inside:avoid}img{max-width:100%;height:auto}"
           "p{white-space:pre-wrap;overflow-wrap:anywhere}h2{font-size:18px}</style></head>\n";
    out += "<body><h1>";
    out += escapedTitle;
    out += "</h1>";
    bool first = true;
    for (const DocumentEntry& entry : entries) {
        if (stop.stop_requested()) throw Cancelled();
        if (!first) out += '\n';
        first = false;
        const QByteArray n = QByteArray::number(entry.ordinal);
        out += "<section><h2>";
        out += n;
        out += ".</h2>";
        if (entry.png) {
            out += "<img src=\"data:image/png;base64,";
            // Room for the Base64 text, filled in below.
            images.push_back({&*entry.png, out.size()});
            // The bytes added by resize() are uninitialised until the encoding below has run.
            out.resize(out.size() + base64Size(entry.png->size()));
            out += "\" alt=\"";
            out += QStringLiteral("이미지 ").toUtf8();
            out += n;
            out += "\">";
        }
        // The note's line breaks go in as they are; pre-wrap in the style above makes them
        // visible.
        out += "<p>";
        out += escapeHtml(entry.note).toUtf8();
        out += "</p></section>";
    }
    out += "</body></html>";

    // The inline images make up nearly all of the page: encode them on several
    // threads, each into its own place.
    char* const data = out.data();
    // hardware_concurrency() may return 0 when it cannot tell. The lower bound of 1 matters, as
    // the loop below advances by this number and would otherwise never end.
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    // Runs in batches, each finished before the next begins: 20 images on 8 threads go as 8, 8 and
    // 4.
    for (std::size_t first = 0; first < images.size(); first += threads) {
        if (stop.stop_requested()) throw Cancelled();
        std::vector<std::future<void>> batch;
        for (std::size_t i = first; i < std::min(images.size(), first + threads); ++i) {
            // The index is captured by value because the loop moves on while the task runs. The
            // gaps do not overlap, so the tasks need no lock.
            batch.push_back(std::async(std::launch::async, [&, i] {
                encodeBase64(*images[i].png, data + images[i].offset, stop);
            }));
        }
        for (auto& job : batch) job.get();
    }
    // encodeBase64() may have stopped halfway and its result is not looked at, so this check keeps
    // a page with unfilled gaps from being returned.
    if (stop.stop_requested()) throw Cancelled();
    return out;
}

QString DocumentBody::html() const { return QString::fromUtf8(htmlBytes()); }

QByteArray DocumentBody::manifest(std::stop_token stop) const {
    JsonValue::Array list;
    list.reserve(entries.size());
    for (const DocumentEntry& entry : entries) {
        if (stop.stop_requested()) throw Cancelled();
        JsonValue::Object object{
            {QStringLiteral("ordinal"), JsonValue(entry.ordinal)},
            {QStringLiteral("note"), JsonValue(entry.note)},
        };
        // An entry without a picture has neither key. The hash reads entry.png directly, which
        // relies on imageName() giving a name only when there is a picture.
        if (const auto name = entry.imageName()) {
            object.emplace(QStringLiteral("image"), JsonValue(*name));
            object.emplace(QStringLiteral("sha256"), JsonValue(Sha256::hex(*entry.png)));
        }
        list.emplace_back(std::move(object));
    }
    const JsonValue root(JsonValue::Object{
        {QStringLiteral("version"), JsonValue(1)},
        {QStringLiteral("title"), JsonValue(title)},
        {QStringLiteral("entries"), JsonValue(std::move(list))},
    });
    return root.pretty();
}

// Images come first in entry order, then the three documents, hence the 3 in the reserve.
// QByteArray shares its data, so listing an image does not duplicate its bytes.
std::vector<std::pair<QString, QByteArray>> DocumentBody::bundleFiles(std::stop_token stop) const {
    std::vector<std::pair<QString, QByteArray>> files;
    files.reserve(entries.size() + 3);
    for (const DocumentEntry& entry : entries) {
        if (const auto name = entry.imageName()) files.emplace_back(*name, *entry.png);
    }
    files.emplace_back(QStringLiteral("notes.md"), markdown().toUtf8());
    files.emplace_back(QStringLiteral("document.html"), htmlBytes(stop));
    files.emplace_back(QStringLiteral("manifest.json"), manifest(stop));
    return files;
}

DocumentBody DocumentBody::formattedNotes(const QString& pattern) const {
    DocumentBody out{title, entries};
    for (DocumentEntry& entry : out.entries) {
        QString note = pattern;
        // The number goes in before the note, so that "{index}" typed in a note stays as typed:
        // with "{index}: {note}", ordinal 3 and the note "see {index}", the result is "3: see
        // {index}". A pattern without "{note}" drops the note.
        note.replace(QStringLiteral("{index}"), QString::number(entry.ordinal));
        note.replace(QStringLiteral("{note}"), entry.note);
        entry.note = note;
    }
    return out;
}

}  // namespace quillstone
