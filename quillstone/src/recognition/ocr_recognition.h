#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace quillstone {

// The output of one recognition.
struct OCRRecognition {
    QString text;              // the recognised lines joined by line feeds
    QStringList languages;     // the language identifiers the recogniser used, in its order
    std::int64_t engineRevision = 0;

    bool operator==(const OCRRecognition&) const = default;
};

}  // namespace quillstone
