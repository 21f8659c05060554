/*
 * Runs a table of preferred and supported language lists through chooseRecognitionLanguages, where
 * each preferred tag in turn picks an equal supported tag or, failing that, the first supported
 * one with the same language part.
 */
#include "recognition/recognition_languages.h"

#include <gtest/gtest.h>

using namespace quillstone;

TEST(RecognitionLanguages, ChoosesFromPreferredInOrder) {
    struct Case {
        const char* name;
        QStringList preferred;
        QStringList supported;
        // Holds tags as the supported list spells them, without repeats: "en-US" then "en-GB"
        // against a lone "en-US" gives "en-US" once, since both choices land on the same entry.
        QStringList expected;
    };
    const QStringList both = {"ko-KR", "en-US"};
    const std::vector<Case> cases = {
        {"both supported", {"ko-KR", "en-US"}, both, {"ko-KR", "en-US"}},
        {"preferred order wins", {"en-US", "ko-KR"}, both, {"en-US", "ko-KR"}},
        {"same language part", {"en-GB"}, {"en-US"}, {"en-US"}},
        {"first supported of that language", {"en-GB"}, {"ko-KR", "en-US", "en-AU"}, {"en-US"}},
        {"exact match beats language part", {"en-AU"}, {"en-US", "en-AU"}, {"en-AU"}},
        {"taken once", {"en-US", "en-GB"}, {"en-US"}, {"en-US"}},
        {"bare language", {"ko"}, both, {"ko-KR"}},
        {"supported bare language", {"ko-KR"}, {"ko", "en"}, {"ko"}},
        {"leading separator", {"-ko-KR"}, both, {"ko-KR"}},
        {"nothing supported", {"fr-FR", "de-DE"}, both, {}},
        {"unsupported one skipped", {"fr-FR", "ko-KR"}, both, {"ko-KR"}},
        {"empty preferred list", {}, both, {}},
        {"empty supported list", {"ko-KR"}, {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseRecognitionLanguages(c.preferred, c.supported), c.expected) << c.name;
}
