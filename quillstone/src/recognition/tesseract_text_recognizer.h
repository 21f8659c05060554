#pragma once

#include "recognition/text_recognizing.h"

#include <QString>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillstone {

// Reads text with Tesseract's LSTM engine. Korean and English are the
// languages it knows ("ko-KR" ↔ "kor", "en-US" ↔ "eng"); by default it reads
// both at once ("kor+eng").
//
// The text comes back as a person reads the screen: one line per visual line,
// top to bottom (a row of a table or a label with its value is one line, a
// sidebar reads as a whole before the page beside it). The lines are found on
// the page as it is (findTextLines); each is then read on its own, made dark
// on white, with the edges of boxes and grids left out and small text
// enlarged up to twice. Each line comes back also with the part of the page
// it was read from and the boxes of its words on the page.
//
// Engines are expensive to load (tens of megabytes of networks), so each one
// is kept between calls: a call takes an idle engine for its language set
// (creating one only when none is idle) and gives it back afterwards. A
// serial worker therefore reuses one engine for as long as it keeps reading;
// releaseIdleEngines gives back the memory of engines left unused for a
// while, and the next call creates one again. A stop request is seen while the PNG is decoded
// and the layout is found, and reaches the engine through its progress
// monitor: it ends the call within a few words' time.
class TesseractTextRecognizer final : public TextRecognizing {
public:
    // Where Debian installs the language data of Tesseract 5.
    static constexpr const char* kDefaultDataPath = "/usr/share/tesseract-ocr/5/tessdata";

    explicit TesseractTextRecognizer(QString dataPath = QString::fromLatin1(kDefaultDataPath));
    ~TesseractTextRecognizer() override;
    TesseractTextRecognizer(const TesseractTextRecognizer&) = delete;
    TesseractTextRecognizer& operator=(const TesseractTextRecognizer&) = delete;

    QStringList supportedLanguages() override;
    OCRRecognition recognize(const QByteArray& png, const QStringList& preferredLanguages,
                             std::stop_token stop = {}) override;

    // The engine revision: the library's version as major * 10000 + minor * 100 + patch.
    static std::int64_t engineRevision();

    // How many engines have been created so far, how many idle ones are kept
    // now and how many calls are reading with one now.
    int enginesCreated() const;
    int enginesKept() const;
    int enginesInUse() const;

    // Deletes the kept engines that have been idle for at least `idleFor`;
    // an engine in use is never touched (it is not kept while a call holds
    // it). Returns how many were deleted. Any thread; blocks while the
    // engines are deleted, never while a recognition runs.
    int releaseIdleEngines(std::chrono::steady_clock::duration idleFor);

private:
    struct Engine;
    std::unique_ptr<Engine> takeEngine(const std::string& languages);
    void returnEngine(std::unique_ptr<Engine> engine);

    QString dataPath_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Engine>> idle_;
    int created_ = 0;
    int inUse_ = 0;
};

}  // namespace quillstone
