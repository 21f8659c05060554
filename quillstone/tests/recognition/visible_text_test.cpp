#include "recognition/tesseract_text_recognizer.h"
#include "recognition/visible_text.h"

#include "test_images.h"
#include "util/identifiers.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>

using namespace quillstone;

namespace {

// Grabs of a terminal (DejaVu Sans Mono and Noto Sans Mono CJK KR, 16 pt,
// single spacing), cropped to the text: lines a few pixels apart whose
// recognised word boxes reach into the lines beside them.
//   terminal_mixed.png, 512 x 164, ink rows 3-25, 32-54, 59-81, 84-106, 113-135, 138-160:
//     회의 메모 정리 (12월 15일) / Project pelican kickoff notes /
//     The password is SECRETZEBRA for testing / 다음 주 금요일까지 보고서 제출 /
//     contact pelican owner by phone / 연락처 담당자 확인 후 회신
//   terminal_dense.png, 330 x 191, seven lines 27 pixels apart (ink rows
//     3-25, 30-52, …, 165-187) of the words alpha to zulu.
struct Grab {
    QByteArray png;
    QSize size;
    OCRRecognition read;
};

const Grab& grab(const QString& name) {
    static std::map<QString, Grab> grabs;
    static TesseractTextRecognizer recognizer;
    auto found = grabs.find(name);
    if (found != grabs.end()) return found->second;
    QFile file(QStringLiteral(QUILLSTONE_TEST_DATA "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    Grab g;
    g.png = file.readAll();
    g.size = QImage::fromData(g.png, "PNG").size();
    g.read = recognizer.recognize(g.png, {QStringLiteral("ko-KR"), QStringLiteral("en-US")});
    return grabs.emplace(name, std::move(g)).first->second;
}

AnnotationObject mark(AnnotationTool tool, int x, int y, int width, int height) {
    AnnotationObject object;
    object.id = newIdentifier();
    object.tool = tool;
    object.rect = AnnotationRect{double(x), double(y), double(width), double(height)};
    object.lineWidth = 6;
    return object;
}

QStringList wordsOf(const QString& text) { return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts); }

}  // namespace

// A privacy mark hides the words whose glyphs it covers, even in part, and
// no other: not the words of the next line, whose boxes reach under it, nor
// the word beside it. A line keeps the text it was read with, spacing and all,
// less its hidden words; a line without one is kept exactly as read.
TEST(VisibleText, HidesTheWordsAMarkInksOnTightTerminalText) {
    const auto redact = AnnotationTool::redact, blur = AnnotationTool::blur, pixelate = AnnotationTool::pixelate;
    struct Case {
        const char* name;
        const char* grab;
        std::vector<AnnotationObject> marks;
        std::vector<std::pair<int, QString>> hidden;  // the line (from 0) and the word as read
    };
    const QString mixed = QStringLiteral("terminal_mixed.png"), dense = QStringLiteral("terminal_dense.png");
    const std::vector<Case> cases = {
        {"blur over one line, the lines above and below 2 and 6 pixels away", "mixed",
         {mark(blur, 0, 83, 400, 25)},
         {{3, "다음"}, {3, "주"}, {3, "금요일까지"}, {3, "보고서"}, {3, "제출"}}},
        {"redaction over half a word", "mixed", {mark(redact, 285, 57, 80, 26)}, {{2, "SECRETZEBRA"}}},
        {"redaction over a word that the box of the word before takes in", "mixed", {mark(redact, 170, 57, 29, 26)},
         {{2, "is"}}},
        {"redactions in the gaps between lines", "mixed",
         {mark(redact, 0, 26, 512, 5), mark(redact, 0, 82, 512, 2), mark(redact, 0, 107, 512, 5)},
         {}},
        {"redaction touching the top row of a line", "mixed", {mark(redact, 240, 82, 90, 3)}, {{3, "보고서"}}},
        {"redaction touching a descender at the bottom of a line", "mixed", {mark(redact, 420, 81, 90, 2)},
         {{2, "testing"}}},
        {"pixelation across a Korean word read a syllable at a time", "mixed", {mark(pixelate, 140, 84, 30, 23)},
         {{3, "금요일까지"}}},
        {"redaction over a word with Korean right below it", "mixed", {mark(redact, 105, 110, 95, 28)},
         {{4, "pelican"}}},
        {"eight marks on seven dense lines", "dense",
         {mark(redact, 76, 2, 71, 24), mark(blur, 262, 2, 67, 24), mark(pixelate, 171, 29, 54, 24),
          mark(redact, 80, 56, 93, 24), mark(blur, 184, 83, 68, 24), mark(redact, 95, 110, 66, 24),
          mark(pixelate, 196, 137, 95, 24), mark(redact, 67, 164, 81, 24)},
         {{0, "bravo"}, {0, "delta"}, {1, "golf"}, {2, "juliett"}, {3, "oscar"}, {4, "romeo"}, {5, "whiskey"},
          {6, "yankee"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Grab& g = grab(QLatin1String(c.grab) == QLatin1String("mixed") ? mixed : dense);
        const QStringList asRead = g.read.text.split(QLatin1Char('\n'));
        const QString text = visibleText(g.read, AnnotationScene(g.size.width(), g.size.height(), std::nullopt, c.marks), g.png);

        // What a person sees: each line as read less the words under a mark.
        QStringList expected, lost, shown;
        int visible = 0;
        const QStringList stored = wordsOf(text);
        for (int i = 0; i < asRead.size(); ++i) {
            QStringList kept;
            for (const QString& word : wordsOf(asRead[i])) {
                const bool covered =
                    std::find(c.hidden.begin(), c.hidden.end(), std::pair<int, QString>(i, word)) != c.hidden.end();
                if (!covered) kept.append(word);
                visible += covered ? 0 : 1;
                if (!covered && !stored.contains(word)) lost.append(word);
            }
            if (kept.size() == wordsOf(asRead[i]).size()) kept = QStringList{asRead[i]};
            if (!kept.isEmpty()) expected.append(kept.join(QLatin1Char(' ')));
        }
        for (const auto& [line, word] : c.hidden) {
            // The engine read the word, so that its absence is the mark's doing.
            ASSERT_TRUE(wordsOf(asRead.value(line)).contains(word)) << word.toStdString() << " in:\n" << g.read.text.toStdString();
            const bool elsewhere = std::any_of(asRead.begin(), asRead.end(), [&](const QString& other) {
                return other != asRead[line] && other.contains(word);
            });
            if (!elsewhere && text.contains(word)) shown.append(word);
        }
        EXPECT_TRUE(lost.isEmpty()) << "visible words lost: " << lost.join(QLatin1Char(' ')).toStdString() << " of "
                                    << visible << "\n" << text.toStdString();
        EXPECT_TRUE(shown.isEmpty()) << "covered words kept: " << shown.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(text, expected.join(QLatin1Char('\n')));
    }
}

// A hidden word is taken out of the line's text where it stands, with the
// rest of the run of text it belongs to; every other character and space of
// the line stays as read.
TEST(VisibleText, TakesHiddenWordsOutOfTheLineAsRead) {
    struct Case {
        const char* name;
        QString text;
        QStringList words;  // each 40 pixels wide, 10 apart, on one line
        int covered;        // the word a redaction lies on
        QString expected;
    };
    const std::vector<Case> cases = {
        {"spacing elsewhere kept", QStringLiteral("Total:  42   kg"), {"Total:", "42", "kg"}, 2,
         QStringLiteral("Total:  42")},
        {"first word", QStringLiteral("Total:  42   kg"), {"Total:", "42", "kg"}, 0, QStringLiteral("42   kg")},
        {"middle word leaves one space", QStringLiteral("Total:  42   kg"), {"Total:", "42", "kg"}, 1,
         QStringLiteral("Total: kg")},
        {"a syllable takes the word it is read in", QStringLiteral("다음 주 금요일까지 제출"),
         {"다음", "주", "금", "요", "일", "까", "지", "제출"}, 3, QStringLiteral("다음 주 제출")},
        {"words that do not make up the text: the kept words", QStringLiteral("alpha-beta gamma"),
         {"alpha", "beta", "gamma"}, 2, QStringLiteral("alpha beta")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage page(420, 40, QImage::Format_RGB32);
        page.fill(Qt::white);
        RecognizedLine line{c.text, QRect(0, 0, 420, 40), {}, QRect(0, 10, 420, 20)};
        {
            QPainter painter(&page);
            for (int i = 0; i < c.words.size(); ++i) {
                line.words.push_back({c.words[i], QRect(10 + 50 * i, 10, 40, 20)});
                painter.fillRect(line.words.back().box, Qt::black);
            }
        }
        const OCRRecognition read{c.text, {}, 0, {line}};
        const AnnotationScene scene(420, 40, std::nullopt, {mark(AnnotationTool::redact, 20 + 50 * c.covered, 15, 10, 10)});
        EXPECT_EQ(visibleText(read, scene, quillstone::testing::encodeImage(page)), c.expected);
    }
}
