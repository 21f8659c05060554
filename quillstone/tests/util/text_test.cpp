#include "util/identifiers.h"
#include "util/text.h"

#include <QTextLayout>
#include <gtest/gtest.h>

using namespace quillstone;

TEST(SearchFold, FoldsCaseAndDiacriticsAndComposes) {
    struct Case {
        QString input;
        QString expected;
    };
    const QString composedHangul = QStringLiteral("한글");
    const QString decomposedHangul = composedHangul.normalized(QString::NormalizationForm_D);
    ASSERT_NE(composedHangul, decomposedHangul);
    const std::vector<Case> cases = {
        {QStringLiteral("Café"), QStringLiteral("cafe")},
        {QStringLiteral("CAFE"), QStringLiteral("cafe")},
        {QStringLiteral("cafe"), QStringLiteral("cafe")},
        {QStringLiteral("Cafe\u0301"), QStringLiteral("cafe")},  // decomposed accent
        {decomposedHangul, composedHangul},
        {QStringLiteral("한글 Résumé 123"), QStringLiteral("한글 resume 123")},
        {QStringLiteral("ＡＢＣ"), QStringLiteral("ａｂｃ")},  // no width folding
        {QString(), QString()},
    };
    for (const Case& c : cases) EXPECT_EQ(searchFold(c.input), c.expected) << c.input.toStdString();
}

namespace {

// The folding as it was first written: the whole text normalised at once.
// Qt's normalisation takes time quadratic in the length of such a text, so
// only short texts are compared with it.
QString wholeTextFold(const QString& text) {
    if (text.isEmpty()) return text;
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed.at(i);
        if (c.isHighSurrogate() && i + 1 < decomposed.size() && decomposed.at(i + 1).isLowSurrogate()) {
            if (QChar::category(QChar::surrogateToUcs4(c, decomposed.at(i + 1))) != QChar::Mark_NonSpacing) {
                stripped.append(c);
                stripped.append(decomposed.at(i + 1));
            }
            ++i;
            continue;
        }
        if (c.category() != QChar::Mark_NonSpacing) stripped.append(c);
    }
    return stripped.toCaseFolded().normalized(QString::NormalizationForm_C);
}

// Texts long enough to be cut into pieces, with every kind of character next
// to the places where pieces may end: combining marks in and out of canonical
// order, conjoining jamo that compose across a syllable, Hangul syllables with
// and without trailing consonants, CJK, supplementary characters and marks
// (some compose in pairs), Indic and Greek composition, case folds that grow,
// lone surrogates.
std::vector<QString> pieceTexts() {
    const QStringList atoms = {
        QStringLiteral("a"), QStringLiteral("E"), QStringLiteral("\u00C9"), QStringLiteral("e\u0301"),
        QStringLiteral("o\u0323\u0302"), QStringLiteral("o\u0302\u0323"), QStringLiteral("\u0301"),
        QStringLiteral("\u0327\u0301"), QStringLiteral("\u1100"), QStringLiteral("\u1161"), QStringLiteral("\u11A8"),
        QStringLiteral("\uAC00"), QStringLiteral("\uD55C"), QStringLiteral("\u4E2D"), QStringLiteral("\u00DF"),
        QStringLiteral("\u0130"), QStringLiteral("\u1E9E"), QStringLiteral("\u03A3\u0345"), QStringLiteral("\u1F00"),
        QStringLiteral("\u0B47\u0B3E"), QStringLiteral("\u304B\u3099"), QStringLiteral("\U0001D15E"),
        QStringLiteral("\U0001F600"), QStringLiteral("\U00011131\U00011127"), QStringLiteral(" "),
        QStringLiteral("\n"), QStringLiteral("\uFB01"), QStringLiteral("\u212B"), QStringLiteral("\uF900"),
        QString(QChar(0xD800)), QString(QChar(0xDC00)), QStringLiteral("\u00B5"), QStringLiteral("\u02B0"),
        QStringLiteral("\U00011347"), QStringLiteral("\U0001133E"), QStringLiteral("\U00011131"),
        QStringLiteral("\U00011127"), QStringLiteral("\U0001D167"), QStringLiteral("\u0BC6\u0BBE")};
    std::vector<QString> texts;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    for (int t = 0; t < 60; ++t) {
        QString text;
        const int length = 100 + static_cast<int>(next() % 400);
        while (text.size() < length) text += atoms.at(static_cast<qsizetype>(next() % atoms.size()));
        texts.push_back(text);
    }
    // Long runs with no place to cut, and a boundary right at a piece's end.
    texts.push_back(QStringLiteral("a") + QString(300, QChar(0x0301)) + QStringLiteral("b"));
    // Long runs of combining marks of every class, out of order, with marks
    // and starters that decompose or compose among them, and runs of
    // characters that decompose and compose again (in the basic and the
    // supplementary planes): the pieces too long to normalise whole.
    const QStringList runAtoms = {
        QStringLiteral("́"), QStringLiteral("̣"), QStringLiteral("̴"), QStringLiteral("ͅ"),
        QStringLiteral("̈́"), QStringLiteral("ཱི"), QStringLiteral("ཱ"), QStringLiteral("ི"),
        QStringLiteral("ְ"), QStringLiteral("้"), QStringLiteral("〪"), QStringLiteral("ế"),
        QStringLiteral("क़"), QStringLiteral("ᅡ"), QStringLiteral("ᆨ"), QStringLiteral("ா"),
        QStringLiteral("ெ"), QStringLiteral("ु"), QStringLiteral("ᾈ"), QStringLiteral("Ι"),
        QStringLiteral("Ω"), QStringLiteral("Å"), QStringLiteral("𑂚"), QStringLiteral("𑂺"),
        QStringLiteral("𑂙"), QStringLiteral("𝅥"), QStringLiteral("𝅭"),
        QStringLiteral("𝅘𝅥"), QStringLiteral("𑍋"), QStringLiteral("İ"),
        QStringLiteral("゙"), QStringLiteral("か"), QStringLiteral("😀"), QStringLiteral("‍")};
    for (int t = 0; t < 40; ++t) {
        QString text = t % 2 ? QStringLiteral("a") : QStringLiteral("ᄀ");
        const int length = 200 + static_cast<int>(next() % 800);
        // Mostly one atom or two, now and then any: long stretches of one kind.
        const qsizetype a = static_cast<qsizetype>(next() % runAtoms.size());
        const qsizetype b = static_cast<qsizetype>(next() % runAtoms.size());
        while (text.size() < length) {
            const std::uint32_t pick = next() % 10;
            text += runAtoms.at(pick < 5 ? a : pick < 8 ? b : static_cast<qsizetype>(next() % runAtoms.size()));
        }
        texts.push_back(text);
    }
    for (const QString& atom : runAtoms) texts.push_back(QStringLiteral("x") + atom.repeated(300) + QStringLiteral("y"));
    texts.push_back(QString(300, QChar(0x1100)) + QString(300, QChar(0x1161)));
    texts.push_back(QString(64, QChar(0x0410)) + QStringLiteral("\u0306\u0301") + QString(200, QChar('x')));
    return texts;
}

}  // namespace

// Folding and normalising piece by piece gives exactly the result of the
// whole text at once, for the fixed cases above and for long mixed texts.
TEST(SearchFold, PiecesGiveTheWholeTextResult) {
    std::vector<QString> texts = pieceTexts();
    for (const char16_t* fixed : {u"Café", u"CAFE", u"Cafe\u0301", u"한글 Résumé 123", u"ＡＢＣ", u""})
        texts.push_back(QString::fromUtf16(fixed));
    for (const QString& input : texts) {
        // Qt replaces a lone surrogate only where it rewrites the text; the
        // pieces replace every one first.
        const QString text = withoutLoneSurrogates(input);
        EXPECT_EQ(searchFold(input), wholeTextFold(text)) << text.toStdString();
        EXPECT_EQ(canonicalDecomposition(input), text.normalized(QString::NormalizationForm_D)) << text.toStdString();
        // Qt composes a supplementary pair (Kaithi U+1109A) and then skips the
        // next character, but leaves one it finds composed already as it is:
        // its result for such text depends on where its own quick check
        // stops, which a text worked out in pieces cannot follow.
        if (!text.contains(QStringLiteral("\U0001109A"))) {
            EXPECT_EQ(canonicalComposition(input), text.normalized(QString::NormalizationForm_C)) << text.toStdString();
        }
    }
    const QString hangul = QStringLiteral("한글 메모");
    EXPECT_TRUE(canonicallyEqual(hangul.repeated(50), hangul.repeated(50).normalized(QString::NormalizationForm_D)));
    EXPECT_FALSE(canonicallyEqual(hangul.repeated(50), hangul.repeated(50) + QStringLiteral("\u0301")));
}

namespace {

// Where each character of `text` is drawn, laid out as one left-to-right line.
std::vector<qreal> drawnAt(const QString& text) {
    QTextLayout layout(text);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    std::vector<qreal> x;
    for (int i = 0; i <= text.size(); ++i) x.push_back(line.cursorToX(i));
    return x;
}

}  // namespace

// A name holding overrides, embeddings or isolates of its own reorders
// nothing of the sentence it is placed in: every character of the sentence
// after the name is drawn to the right of the one before it, and right of
// the whole name.
TEST(IsolatedName, KeepsTheSentenceAroundItInItsOwnOrder) {
    const QString before = QStringLiteral("‘");
    const QString after = QStringLiteral("’의 캡처와 메모는 휴지통에서 복원할 수 있습니다. 수정 2026. 12. 14.");
    struct Case {
        QString name;
        QString inside;  // what the isolate holds
    };
    const QChar fsi(0x2068), pdi(0x2069);
    const std::vector<Case> cases = {
        {QStringLiteral("invoice‮gnp.exe"), QStringLiteral("invoice‮gnp.exe")},
        {QStringLiteral("‮위험한 이름"), QStringLiteral("‮위험한 이름")},
        {QStringLiteral("‫abc‬‮def"), QStringLiteral("‫abc‬‮def")},
        {QStringLiteral("x⁩‮y"), QStringLiteral("x‮y")},  // a closing of no opening
        {QStringLiteral("⁧abc‮"), QStringLiteral("⁧abc‮⁩")},  // left open
        {QStringLiteral("שלום"), QStringLiteral("שלום")},
        {QStringLiteral("보통 이름"), QStringLiteral("보통 이름")},
        // Qt ends every isolate at a paragraph's end: a break inside the
        // name becomes a blank, and the override after it stays inside.
        {QStringLiteral("abc\u2029\u202Egnp.exe"), QStringLiteral("abc \u202Egnp.exe")},
        {QStringLiteral("abc\u2028\u202Egnp.exe"), QStringLiteral("abc \u202Egnp.exe")},
        {QStringLiteral("abc\n\u202Egnp.exe"), QStringLiteral("abc \u202Egnp.exe")},
        {QStringLiteral("abc\r\n\u202Egnp.exe"), QStringLiteral("abc  \u202Egnp.exe")},
        {QStringLiteral("abc\u0085\u202Egnp.exe"), QStringLiteral("abc \u202Egnp.exe")},
        {QStringLiteral("abc\x0b\u202Egnp.exe"), QStringLiteral("abc \u202Egnp.exe")},
        {QStringLiteral("abc\x0c\u202Egnp.exe"), QStringLiteral("abc \u202Egnp.exe")},
        {QStringLiteral("a\x1c" "b\x1d" "c\x1e\u202Egnp.exe"), QStringLiteral("a b c \u202Egnp.exe")},
        {QStringLiteral("\u2067열린\u2029격리"), QStringLiteral("\u2067열린 격리\u2069")},
        // A tab separates segments but leaves the isolate open: it stays.
        {QStringLiteral("abc\t\u202Egnp.exe"), QStringLiteral("abc\t\u202Egnp.exe")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString isolated = isolatedName(c.name);
        EXPECT_EQ(isolated, fsi + c.inside + pdi);
        const QString sentence = before + isolated + after;
        const std::vector<qreal> x = drawnAt(sentence);
        const qsizetype start = before.size() + isolated.size();
        qreal nameRight = x[0];
        for (qsizetype i = before.size(); i <= start; ++i) nameRight = std::max(nameRight, x[static_cast<std::size_t>(i)]);
        EXPECT_GE(x[static_cast<std::size_t>(start)] + 0.5, nameRight);
        for (qsizetype i = start + 1; i <= sentence.size(); ++i)
            EXPECT_GT(x[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i - 1)]) << "at " << i;
    }
}

TEST(LoneSurrogates, BecomeReplacementCharacters) {
    const QChar high(0xD83D), low(0xDE00), fffd(QChar::ReplacementCharacter);
    struct Case {
        QString text;
        QString expected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("plain 한글"), QStringLiteral("plain 한글")},
        {QStringLiteral("\U0001F600"), QStringLiteral("\U0001F600")},
        {QString(high), QString(fffd)},
        {QString(low), QString(fffd)},
        {QString(low) + high, QString(fffd) + fffd},
        {QString(high) + high + low, QString(fffd) + high + low},
        {QString(high) + low + low, QString(high) + low + fffd},
        {QStringLiteral("a") + high + QStringLiteral("b"), QStringLiteral("a") + fffd + QStringLiteral("b")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withoutLoneSurrogates(c.text), c.expected);
        // What is stored reads back the same.
        EXPECT_EQ(QString::fromUtf8(withoutLoneSurrogates(c.text).toUtf8()), c.expected);
    }
}

TEST(Graphemes, CountsUserPerceivedCharacters) {
    const QString syllables = QStringLiteral("가나다");
    struct Case {
        QString text;
        qsizetype count;
    };
    const std::vector<Case> cases = {
        {QString(), 0},
        {syllables, 3},
        {syllables.normalized(QString::NormalizationForm_D), 3},                // conjoining jamo
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1},        // family (ZWJ)
        {QStringLiteral("e\u0301"), 1},
        {QStringLiteral("ab"), 2},
    };
    for (const Case& c : cases) EXPECT_EQ(graphemeCount(c.text), c.count) << c.text.toStdString();
    EXPECT_EQ(truncateGraphemes(QStringLiteral("a\U0001F468\u200D\U0001F469b"), 2),
              QStringLiteral("a\U0001F468\u200D\U0001F469"));
}

// The rule at its edges, in characters and in UTF-16 units: as typed (trimmed)
// and as read from a library (stored names are trimmed already).
TEST(Names, AreBoundInGraphemesAndInUnits) {
    const auto repeated = [](const QString& piece, int times) {
        QString text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    const QString fiveUnits = QStringLiteral("e\u0301\u0302\u0303\u0304");
    struct Case {
        const char* what;
        QString name;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"200 characters of five units: 1,000 units", repeated(fiveUnits, 200), true},
        {"one unit more, on the last character", repeated(fiveUnits, 200) + QChar(0x0301), false},
        {"one character of 1,000 units", QStringLiteral("e") + QString(999, QChar(0x0301)), true},
        {"one character of 1,001 units", QStringLiteral("e") + QString(1000, QChar(0x0301)), false},
        {"200 characters of 2,500 marks each", repeated(QStringLiteral("e") + QString(2500, QChar(0x0301)), 200), false},
        {"200 family emoji of eleven units", repeated(QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"), 200), false},
        {"90 family emoji: 990 units", repeated(QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"), 90), true},
        {"201 syllables", QString(201, QChar(0xAC00)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(validName(c.name).has_value(), c.valid);
        EXPECT_EQ(exceedsNameLimit(c.name), !c.valid);
        // Blanks around it are trimmed before it is judged.
        EXPECT_EQ(validName(QString(600, QLatin1Char(' ')) + c.name + QStringLiteral(" \n")).has_value(), c.valid);
    }
}

// A stored name over the limits is shown by its start, cut on a character
// boundary where one fits (never inside a surrogate pair), within the limits
// with its "…".
TEST(Names, AStoredNameOverTheLimitsIsCutToThem) {
    const auto repeated = [](const QString& piece, int times) {
        QString text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QString stem = QStringLiteral("\U0001D167");  // a combining mark outside the first plane
    struct Case {
        const char* what;
        QString stored;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"within", repeated(QStringLiteral("e\u0301"), 200), repeated(QStringLiteral("e\u0301"), 200)},
        {"201 syllables", QString(201, QChar(0xAC00)), QString(199, QChar(0xAC00)) + QStringLiteral("…")},
        {"200 family emoji", repeated(family, 200), repeated(family, 90) + QStringLiteral("…")},
        {"a character then one of 600 marks outside the first plane", QStringLiteral("ab") + repeated(stem, 600),
         QStringLiteral("a…")},
        {"one character of 600 such marks", QStringLiteral("b") + repeated(stem, 600),
         QStringLiteral("b") + repeated(stem, 499) + QStringLiteral("…")},
        {"one character of 5,000 marks", QStringLiteral("e") + QString(5000, QChar(0x0301)),
         QStringLiteral("e") + QString(998, QChar(0x0301)) + QStringLiteral("…")},
        {"half a million letters", QString(500200, 'w'), QString(199, 'w') + QStringLiteral("…")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = boundedName(c.stored);
        EXPECT_EQ(shown, c.shown);
        EXPECT_FALSE(exceedsNameLimit(shown));
        EXPECT_EQ(withoutLoneSurrogates(shown), shown);
    }
}

TEST(Names, TrimAndLimitByGraphemes) {
    EXPECT_EQ(validName(QStringLiteral("  \n 프로젝트 \t")), QStringLiteral("프로젝트"));
    EXPECT_FALSE(validName(QStringLiteral(" \n\u3000 ")).has_value());
    EXPECT_TRUE(validName(QString(200, QChar(0xAC00))).has_value());
    EXPECT_FALSE(validName(QString(201, QChar(0xAC00))).has_value());
    QString emoji;
    for (int i = 0; i < 200; ++i) emoji += QStringLiteral("\U0001F600");
    EXPECT_TRUE(validName(emoji).has_value());
    EXPECT_FALSE(validName(emoji + QStringLiteral("\U0001F600")).has_value());
}

TEST(Identifiers, UuidAndDateForms) {
    const QString id = newIdentifier();
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_TRUE(isCanonicalUuid(id));
    EXPECT_FALSE(isCanonicalUuid(QStringLiteral("../") + id.mid(3)));
    EXPECT_FALSE(isCanonicalUuid(QStringLiteral("{") + id + QStringLiteral("}")));
    EXPECT_FALSE(isCanonicalUuid(id + QStringLiteral("\n")));

    const auto date = parseDate(QStringLiteral("2026-12-31 23:59:58.007"));
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(date->timeSpec(), Qt::UTC);
    EXPECT_EQ(formatDate(*date), QStringLiteral("2026-12-31 23:59:58.007"));
    EXPECT_FALSE(parseDate(QStringLiteral("2026-12-31 23:59:58")).has_value());
    for (const char* bad : {"2026-13-31 23:59:58.007", "2026-02-30 00:00:00.000", "2026-12-31T23:59:58.007",
                            "2026-12-31 24:00:00.000", "2026-12-31 23:59:58.0x7", "+026-12-31 23:59:58.007"})
        EXPECT_FALSE(parseDate(QString::fromLatin1(bad)).has_value()) << bad;
    EXPECT_EQ(formatDate(nowUtc()).size(), 23);
}

// The bytes compare equal to what QString::fromUtf8 makes of them, and unequal
// to that string with any one unit changed, one unit short or one too long.
TEST(Utf8Equals, AgreesWithDecodingTheBytes) {
    const QByteArray ascii = "{\"destination\":{\"connection\":\"0C0C0C0C-0000-4000-8000-000000000001\"}}";
    const std::vector<QByteArray> cases = {
        "",
        "a",
        ascii,
        ascii + QStringLiteral("\"title\":\"작업 12\",").toUtf8() + ascii,  // Hangul amid long ASCII runs
        QStringLiteral("x é ß ü 😀 𝄞 end of a line that runs past sixteen bytes").toUtf8(),
        QByteArray("x\xEF\xBB\xBF" "y"),           // a byte order mark inside
        QByteArray("\xEF\xBB\xBF" "bom first"),    // and at the start
        QByteArray("\xED\xA0\x80 encoded surrogate"),
        QByteArray("x\xC0\x80 overlong, \x80 stray, \xE2\x82 cut, \xF5\x80\x80\x80 too large, \xF4\x90\x80\x80 past"),
        QByteArray("ends cut \xF0\x9F\x98"),
    };
    for (const QByteArray& bytes : cases) {
        const std::string_view utf8(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        const QString decoded = QString::fromUtf8(bytes);
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_TRUE(utf8Equals(utf8, decoded));
        EXPECT_FALSE(utf8Equals(utf8, decoded + QLatin1Char('x')));
        if (!decoded.isEmpty()) {
            EXPECT_FALSE(utf8Equals(utf8, decoded.chopped(1)));
        }
        for (qsizetype k = 0; k < decoded.size(); ++k) {
            QString changed = decoded;
            changed[k] = QChar(changed[k].unicode() ^ 1);
            EXPECT_FALSE(utf8Equals(utf8, changed)) << k;
        }
    }
}
