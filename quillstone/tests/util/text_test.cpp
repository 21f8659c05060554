#include "util/identifiers.h"
#include "util/text.h"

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
