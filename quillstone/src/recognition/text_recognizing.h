#pragma once

#include "recognition/ocr_recognition.h"

#include <QByteArray>
#include <QStringList>
#include <stop_token>

namespace quillstone {

// What a text recogniser offers. Both calls block and may be made from any
// thread; neither may run on the GUI thread.
class TextRecognizing {
public:
    virtual ~TextRecognizing() = default;

    // The language identifiers (BCP-47, e.g. "ko-KR") the engine can read.
    // Throws when the engine cannot be prepared.
    virtual QStringList supportedLanguages() = 0;

    // Reads the text of PNG bytes with the preferred languages. A requested
    // stop ends the call with quillstone::Cancelled; other failures throw.
    virtual OCRRecognition recognize(const QByteArray& png, const QStringList& preferredLanguages,
                                     std::stop_token stop = {}) = 0;
};

}  // namespace quillstone
