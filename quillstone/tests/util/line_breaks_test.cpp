#include "util/line_breaks.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

using namespace quillstone;

namespace {

// The longest stretch between two places where a line may break, by the
// boundary finder over each whole paragraph at once.
qsizetype longestRunByFinder(const QString& text) {
    qsizetype longest = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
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
    EXPECT_FALSE(holdsUnbreakableRun(QStringLiteral("한글메모").repeated(5000), 1024));
    EXPECT_TRUE(holdsUnbreakableRun(QString(1025, QLatin1Char('x')), 1024));
    EXPECT_FALSE(holdsUnbreakableRun(QString(1024, QLatin1Char('x')), 1024));
    // Digits around a space stay on one line.
    EXPECT_TRUE(holdsUnbreakableRun(QStringLiteral("12 34 ").repeated(400), 1024));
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
    };
    QRandomGenerator random(71);
    for (const qsizetype limit : {1, 2, 3, 5, 8, 20}) {
        for (int round = 0; round < 1500; ++round) {
            QString text;
            const int count = random.bounded(1, 160);
            // Mostly a few kinds per text, so that long runs of one kind occur.
            const int kinds = random.bounded(1, 5);
            std::vector<int> chosen;
            for (int k = 0; k < kinds; ++k)
                chosen.push_back(random.bounded(static_cast<int>(pieces.size())));
            for (int n = 0; n < count; ++n)
                text += pieces[chosen[random.bounded(kinds)]];
            const bool expected = longestRunByFinder(text) > limit;
            ASSERT_EQ(holdsUnbreakableRun(text, limit), expected)
                << "limit " << limit << " text " << text.toStdString();
        }
    }
}
