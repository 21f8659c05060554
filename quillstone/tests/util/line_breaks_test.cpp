#include "util/line_breaks.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace quillstone;

namespace {

// The longest line of each paragraph laid out by Qt's text layout as the
// note editor lays it out, wrapping at word boundaries only, at a width no
// character fits in: each line then holds one stretch between two places
// where the layout may break a line (with the spaces after it).
qsizetype longestRunByLayout(const QString& text) {
    qsizetype longest = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, QFont());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(0);
            longest = std::max<qsizetype>(longest, line.textLength());
        }
        layout.endLayout();
    }
    return longest;
}

// The longest stretch between two places where a line may break, by the
// boundary finder over each whole paragraph at once, Hangul taken as a
// letter as the layout takes it (see KoreanBreaksOnlyAtSpaces).
qsizetype longestRunByFinder(const QString& text) {
    qsizetype longest = 0;
    for (QString paragraph : text.split(QLatin1Char('\n'))) {
        for (QChar& c : paragraph) {
            const char16_t u = c.unicode();
            if ((u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F) || (u >= 0xAC00 && u <= 0xD7A3))
                c = QLatin1Char('a');
        }
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, paragraph);
        qsizetype previous = 0;
        for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
            longest = std::max(longest, at - previous);
            previous = at;
        }
        longest = std::max(longest, paragraph.size() - previous);
    }
    return longest;
}

// The longest grapheme cluster, by the boundary finder over each whole
// paragraph at once.
qsizetype longestClusterByFinder(const QString& text) {
    qsizetype longest = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, paragraph);
        qsizetype previous = 0;
        for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
            longest = std::max(longest, at - previous);
            previous = at;
        }
    }
    return longest;
}

// Texts of `pieces` at random, mostly a few kinds per text so that long
// stretches of one kind occur.
template <typename Check>
void forRandomTexts(const std::vector<QString>& pieces, quint32 seed, Check check) {
    QRandomGenerator random(seed);
    for (const qsizetype limit : {1, 2, 3, 5, 8, 20}) {
        for (int round = 0; round < 1500; ++round) {
            QString text;
            const int count = random.bounded(1, 160);
            const int kinds = random.bounded(1, 5);
            std::vector<int> chosen;
            for (int k = 0; k < kinds; ++k)
                chosen.push_back(random.bounded(static_cast<int>(pieces.size())));
            for (int n = 0; n < count; ++n)
                text += pieces[chosen[random.bounded(kinds)]];
            check(text, limit);
        }
    }
}

}  // namespace

// Letters joined by characters at which no line may break make one run,
// however many spaces of other kinds they look like; ordinary spaces, line
// feeds and ideographic spaces break it.
TEST(UnbreakableRuns, NoBreakCharactersJoinARunAndSpacesBreakIt) {
    struct Case {
        const char* name;
        QChar joiner;
        bool joins;
    };
    const std::vector<Case> cases = {
        {"no-break space", QChar(0x00A0), true},
        {"figure space", QChar(0x2007), true},
        {"narrow no-break space", QChar(0x202F), true},
        {"word joiner", QChar(0x2060), true},
        {"zero-width no-break space", QChar(0xFEFF), true},
        {"space", QChar(u' '), false},
        {"line feed", QChar(u'\n'), false},
        {"ideographic space", QChar(0x3000), false},
        {"zero-width space", QChar(0x200B), false},
    };
    const QString words = QStringLiteral("짧은 메모 한 줄, with words. ").repeated(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString joined = (QStringLiteral("x") + c.joiner).repeated(2000);
        EXPECT_EQ(holdsUnbreakableRun(joined, 1024), c.joins);
        EXPECT_EQ(holdsUnbreakableRun(words + joined + QStringLiteral(" ") + words, 1024), c.joins);
        // Just short enough, between words.
        const QString shortRun = (QStringLiteral("x") + c.joiner).repeated(500) + QStringLiteral("x");
        EXPECT_FALSE(holdsUnbreakableRun(words + shortRun + QStringLiteral(" ") + words, 1024));
    }
    EXPECT_FALSE(holdsUnbreakableRun(words.repeated(50), 1024));
    EXPECT_FALSE(holdsUnbreakableRun(QStringLiteral("中文字符").repeated(5000), 1024));
    EXPECT_TRUE(holdsUnbreakableRun(QString(1025, QLatin1Char('x')), 1024));
    EXPECT_FALSE(holdsUnbreakableRun(QString(1024, QLatin1Char('x')), 1024));
    // Digits around a space stay on one line.
    EXPECT_TRUE(holdsUnbreakableRun(QStringLiteral("12 34 ").repeated(400), 1024));
}

// Korean is laid out with lines broken at the spaces between words, not
// between syllables or jamo: Korean without spaces is one run, as a word of
// other letters is, and Korean with spaces is not.
TEST(UnbreakableRuns, KoreanBreaksOnlyAtSpaces) {
    const struct {
        const char* name;
        QString unit;
        bool joins;
    } cases[] = {
        {"syllables", QStringLiteral("한글메모"), true},
        {"compatibility jamo", QStringLiteral("ㅎㅏㄴㄱㅡㄹ"), true},
        {"conjoining jamo", QStringLiteral("한"), true},
        {"syllables and Latin letters", QStringLiteral("메모memo"), true},
        {"words", QStringLiteral("한글 메모 "), false},
        {"sentences", QStringLiteral("한글로 적은 메모입니다. "), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = c.unit.repeated(2000 / c.unit.size() + 1);
        EXPECT_EQ(holdsUnbreakableRun(text, 1024), c.joins);
        EXPECT_EQ(longestRunByLayout(text.left(3000)) > 1024, c.joins);
    }
}

// The run found by scanning and by windows of the finder is the one the
// finder finds over the whole text, for texts mixing every kind of place the
// scan takes as certain with characters that forbid, allow or depend on
// their neighbours, at limits that put many windows in one text.
TEST(UnbreakableRuns, AgreeWithTheFinderOverTheWholeText) {
    const std::vector<QString> pieces = {
        QStringLiteral("a"),      QStringLiteral("Z"),      QStringLiteral(" "),      QStringLiteral("  "),
        QStringLiteral("1"),      QStringLiteral("가"),     QStringLiteral("中"),     QStringLiteral("\n"),
        QStringLiteral("\u00A0"), QStringLiteral("\u2060"), QStringLiteral("\uFEFF"), QStringLiteral("\u202F"),
        QStringLiteral("("),      QStringLiteral(")"),      QStringLiteral("!"),      QStringLiteral("\""),
        QStringLiteral("-"),      QStringLiteral("/"),      QStringLiteral("\u0301"), QStringLiteral("\u200D"),
        QStringLiteral("😀"),     QStringLiteral("🇰"),     QStringLiteral("あ"),     QStringLiteral("ー"),
        QStringLiteral("\u3000"), QStringLiteral("%"),      QStringLiteral("$"),      QStringLiteral("."),
        QStringLiteral("\u1100"), QStringLiteral("\u1161"), QStringLiteral("\u11A8"), QStringLiteral("ㄱ"),
        QStringLiteral("각"),     QStringLiteral("。"),
    };
    forRandomTexts(pieces, 71, [](const QString& text, qsizetype limit) {
        ASSERT_EQ(holdsUnbreakableRun(text, limit), longestRunByFinder(text) > limit)
            << "limit " << limit << " text " << text.toStdString();
    });
}

// A cluster no line may break in: conjoining jamo, a letter and its marks,
// emoji joined by zero-width joiners, found however long the text around it;
// syllables, letters and emoji without joiners are clusters of their own.
TEST(LongClusters, AreFoundWhereNoLayoutCanBreak) {
    const struct {
        const char* name;
        QString text;
        bool longCluster;
    } cases[] = {
        {"conjoining jamo", QString(2000, QChar(0x1100)), true},
        {"a letter and its marks", QStringLiteral("e") + QString(2000, QChar(0x0301)), true},
        {"emoji joined", QStringLiteral("😀\u200D").repeated(700) + QStringLiteral("😀"), true},
        {"syllables", QStringLiteral("한글메모").repeated(1000), false},
        {"emoji", QStringLiteral("😀").repeated(2000), false},
        {"words", QStringLiteral("짧은 메모 한 줄, with words. ").repeated(200), false},
        {"flags", QStringLiteral("🇰🇷").repeated(1000), false},
    };
    const QString words = QStringLiteral("짧은 메모 한 줄, with words. ").repeated(100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(holdsLongCluster(c.text, 1024), c.longCluster);
        EXPECT_EQ(holdsLongCluster(words + c.text + words, 1024), c.longCluster);
        // A long cluster is also a long run.
        if (c.longCluster) {
            EXPECT_TRUE(holdsUnbreakableRun(words + c.text + words, 1024));
        }
    }
    EXPECT_FALSE(holdsLongCluster(QString(1024, QChar(0x1100)), 1024));
    EXPECT_TRUE(holdsLongCluster(QString(1025, QChar(0x1100)), 1024));
}

// The longest cluster found by scanning and by windows of the finder is the
// one the finder finds over the whole text. (Indic scripts are left out: Qt
// segments them by runs of their script, which a window cuts differently.)
TEST(LongClusters, AgreeWithTheFinderOverTheWholeText) {
    const std::vector<QString> pieces = {
        QStringLiteral("a"),      QStringLiteral(" "),      QStringLiteral("é"),      QStringLiteral("\n"),
        QStringLiteral("가"),     QStringLiteral("각"),     QStringLiteral("中"),     QStringLiteral("\u1100"),
        QStringLiteral("\u1161"), QStringLiteral("\u11A8"), QStringLiteral("\u0301"), QStringLiteral("\u200D"),
        QStringLiteral("😀"),     QStringLiteral("🇰"),     QStringLiteral("\u0600"), QStringLiteral("\u0308"),
        QStringLiteral("\u1160"), QStringLiteral("\uFE0F"), QStringLiteral("🏻"),     QStringLiteral("\r"),
        QStringLiteral("\u00A0"), QStringLiteral("©"),      QStringLiteral("\u00AD"), QStringLiteral("\u007F"),
    };
    forRandomTexts(pieces, 72, [](const QString& text, qsizetype limit) {
        ASSERT_EQ(holdsLongCluster(text, limit), longestClusterByFinder(text) > limit)
            << "limit " << limit << " text " << text.toStdString();
    });
}
