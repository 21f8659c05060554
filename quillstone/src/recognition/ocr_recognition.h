#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace quillstone {

// A word as read, and where its ink lies in the image that was read.
struct RecognizedWord {
    QString text;
    QRect box;

    bool operator==(const RecognizedWord&) const = default;
};

// A line as read: its text, the part of the image the reading looked at (no
// pixel outside it changed the text), and its words left to right, each one
// spelled as it stands in `text` (the words appear in `text` in order, with
// whatever spacing the reading gave between them, none where it joined them).
struct RecognizedLine {
    QString text;
    QRect area;
    std::vector<RecognizedWord> words;
    // Where the line's own glyphs lie, inside `area`: the area also takes in
    // a margin in which a neighbouring line's glyphs may reach. Empty when
    // the recogniser cannot tell.
    QRect ink{};

    bool operator==(const RecognizedLine&) const = default;
};

// The output of one recognition.
struct OCRRecognition {
    QString text;              // the recognised lines joined by line feeds
    QStringList languages;     // the language identifiers the recogniser used, in its order
    std::int64_t engineRevision = 0;
    // The lines of `text` with their places, for a recogniser that can tell
    // them; empty otherwise.
    std::vector<RecognizedLine> lines{};

    bool operator==(const OCRRecognition&) const = default;
};

}  // namespace quillstone
