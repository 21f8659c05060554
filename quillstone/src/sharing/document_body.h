#pragma once

#include "sharing/document_entry.h"

#include <QByteArray>
#include <QString>
#include <stop_token>
#include <utility>
#include <vector>

namespace quillstone {

// The title and the ordered entries of a shared document: everything its
// renderings read. The four text forms are fixed to the byte because the same
// bytes go into folder bundles, fingerprints, the clipboard and exported files.
struct DocumentBody {
    QString title;
    std::vector<DocumentEntry> entries;

    int imageCount() const;

    // Title, then one block per entry ("N." with " [이미지 N]" and the note),
    // blocks joined by a blank line; no trailing line feed.
    QString plainText() const;
    // The checklist written as "notes.md"; ends with one line feed. Line
    // breaks of every kind in a note become line feeds (in the title, spaces)
    // and no note line opens a block of its own, so every note stays inside
    // its item.
    QString markdown() const;
    // The self-contained page written as "document.html", images inline, as
    // UTF-8 bytes (built directly, since the inline images make it large) and
    // as text.
    QByteArray htmlBytes(std::stop_token stop = {}) const;
    QString html() const;
    // The bytes of "manifest.json".
    QByteArray manifest(std::stop_token stop = {}) const;

    // The long renderings stop between entries when asked (Cancelled).
    // The files of the folder bundle, paths relative to its folder, in the
    // order they are written: every entry image ("images/%03d.png"), then
    // "notes.md", "document.html" and "manifest.json".
    std::vector<std::pair<QString, QByteArray>> bundleFiles(std::stop_token stop = {}) const;

    // A copy whose notes are `pattern` with "{index}" replaced by the ordinal,
    // then "{note}" by the note.
    DocumentBody formattedNotes(const QString& pattern) const;

    friend bool operator==(const DocumentBody&, const DocumentBody&) = default;
};

QString escapeMarkdown(const QString& text);
QString escapeHtml(const QString& text);

}  // namespace quillstone
