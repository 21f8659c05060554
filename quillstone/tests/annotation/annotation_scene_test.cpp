/*
 * Exercises annotation scenes through their limits, derived values, JSON form and undo history.
 * The limit checks start from one valid sample, apply a single change to a fresh copy and compare
 * the verdict of validate with the expected one. The JSON checks compare exact bytes, then edit
 * those bytes to see what the reader refuses, so they depend on the writer's canonical spelling.
 * The history check applies more scenes than the undo list can hold and walks back and forth
 * through them. Marks come from pathMark for point lists and boxMark for rectangles, and the tests
 * share no mutable scene.
 */
#include "annotation/annotation_error.h"
#include "annotation/annotation_history.h"
#include "annotation/annotation_scene.h"
#include "scene_builders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace quillstone;
using namespace quillstone::testing;

namespace {

// NaN makes every ordered comparison false, so a range check written as "too small or too large"
// lets it through. The rows that use it prove that validation handles this case as well as
// ordinary values out of range.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Turns the throwing validate into a yes or no answer that a table row can compare. Only
// AnnotationError is caught; another exception type leaves the function and fails the test instead
// of passing for an invalid scene.
bool isValid(const AnnotationScene& scene) {
    try {
        scene.validate();
        return true;
    } catch (const AnnotationError& error) {
        // A non-fatal check: a refusal with the wrong code is recorded as a failure, yet the
        // function still returns false and the table goes on.
        EXPECT_EQ(error.code(), AnnotationError::Code::invalidScene);
        return false;
    }
}

// A small valid scene with one mark of every kind; each case changes one thing.
AnnotationScene sampleScene() {
    // Many rows depend on this 200 by 100 size. A point at x 200.01 is just outside, while a rect
    // starting at x 150 with width 50 ends exactly on the edge.
    AnnotationScene scene(200, 100);
    // The order of the first two marks matters: rows that write to objects[0] change this arrow,
    // and the identifier rows compare it with the pen at objects[1].
    scene.objects.push_back(pathMark(AnnotationTool::arrow, {{10, 10}, {50, 50}}));
    // The pen touches both (0, 0) and (200, 100), so even the unchanged sample needs the image
    // edges to count as inside. One row overwrites points[1], so keep at least two points here.
    scene.objects.push_back(pathMark(AnnotationTool::pen, {{0, 0}, {200, 100}, {20, 30}}));
    for (AnnotationTool tool : {AnnotationTool::rectangle, AnnotationTool::ellipse, AnnotationTool::highlight,
                                AnnotationTool::text, AnnotationTool::number, AnnotationTool::redact,
                                AnnotationTool::blur, AnnotationTool::pixelate}) {
        // The marks share one rect, from (10, 10) to (40, 30), because overlap is no breach. The
        // unchanged sample must pass, so boxMark has to supply a text that isn't empty for the
        // text tool and a number of at least 1 for the number tool.
        scene.objects.push_back(boxMark(tool, {10, 10, 30, 20}));
    }
    return scene;
}

// Returns a reference into scene.objects, so use it before adding, removing or replacing marks.
// The first match wins, which is enough because the sample has one mark per tool. A missing tool
// throws, so a row can't silently change nothing.
AnnotationObject& markOf(AnnotationScene& scene, AnnotationTool tool) {
    for (AnnotationObject& mark : scene.objects) {
        if (mark.tool == tool) return mark;
    }
    throw std::logic_error("no such mark");
}

// Calls boxMark anew for each mark instead of copying one. Duplicate identifiers make a scene
// invalid, so copies would break the 1000-mark row for a reason unrelated to the count.
std::vector<AnnotationObject> manyMarks(std::size_t count) {
    std::vector<AnnotationObject> marks;
    for (std::size_t i = 0; i < count; ++i) marks.push_back(boxMark(AnnotationTool::rectangle, {0, 0, 5, 5}));
    return marks;
}

// The points are identical on purpose: repeated points are allowed, and (1, 1) lies inside the
// sample, so only the count can matter.
std::vector<AnnotationPoint> points(std::size_t count) { return std::vector<AnnotationPoint>(count, {1, 1}); }

// One row of the limits table. The change receives the sample by reference and may adjust one
// field or assign a whole new scene; the name appears only in the failure message.
struct ValidationCase {
    const char* name;
    std::function<void(AnnotationScene&)> change;
    bool valid;
};

}  // namespace

TEST(AnnotationSceneValidation, LimitsTable) {
    // Most limits are pinned from both sides. The area may reach 100,000,000 pixels: 10000 x 10000
    // passes and 10000 x 10001, or 100,010,000, fails. A side may reach 32768 even when the area
    // is tiny. Negative rects are flipped before judging: {40, 40, -30, -30} becomes (10, 10, 30,
    // 30) and passes, while {20, 20, -30, 10} starts at x -10 and fails. Text length counts
    // grapheme clusters, so 20000 accented letters pass although they take 40000 UTF-16 units.
    const std::vector<ValidationCase> cases = {
        {"sample as built", [](AnnotationScene&) {}, true},
        {"blank scene", [](AnnotationScene& s) { s.objects.clear(); }, true},
        // Schema version.
        {"schema version 2", [](AnnotationScene& s) { s.schemaVersion = 2; }, false},
        {"schema version 0", [](AnnotationScene& s) { s.schemaVersion = 0; }, false},
        // Sizes and area.
        {"10000 x 10000", [](AnnotationScene& s) { s = AnnotationScene(10000, 10000); }, true},
        {"10000 x 10001", [](AnnotationScene& s) { s = AnnotationScene(10000, 10001); }, false},
        {"32768 x 1", [](AnnotationScene& s) { s = AnnotationScene(32768, 1); }, true},
        {"1 x 32768", [](AnnotationScene& s) { s = AnnotationScene(1, 32768); }, true},
        {"32769 x 1", [](AnnotationScene& s) { s = AnnotationScene(32769, 1); }, false},
        {"1 x 32769", [](AnnotationScene& s) { s = AnnotationScene(1, 32769); }, false},
        {"0 x 10", [](AnnotationScene& s) { s = AnnotationScene(0, 10); }, false},
        {"10 x 0", [](AnnotationScene& s) { s = AnnotationScene(10, 0); }, false},
        {"negative width", [](AnnotationScene& s) { s = AnnotationScene(-10, -10); }, false},
        // Sides whose product would overflow 64 bits must fail, not wrap.
        {"2^32 x 2^32", [](AnnotationScene& s) { s = AnnotationScene(1LL << 32, 1LL << 32); }, false},
        {"2^32 x 0", [](AnnotationScene& s) { s = AnnotationScene(1LL << 32, 0); }, false},
        {"int64 max sides",
         [](AnnotationScene& s) {
             // In wrapped 64-bit arithmetic this product would come out as 1, and that of 2^32 by
             // 2^32 as 0. Both would look like small areas, so a check on the wrapped product
             // alone would accept them.
             s = AnnotationScene(std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max());
         },
         false},
        // Counts.
        {"1000 marks", [](AnnotationScene& s) { s.objects = manyMarks(1000); }, true},
        {"1001 marks", [](AnnotationScene& s) { s.objects = manyMarks(1001); }, false},
        {"50000 points in one mark", [](AnnotationScene& s) { markOf(s, AnnotationTool::pen).points = points(50000); }, true},
        {"50001 points in one mark", [](AnnotationScene& s) { markOf(s, AnnotationTool::pen).points = points(50001); }, false},
        {"200000 points in all",
         [](AnnotationScene& s) {
             // The sample's arrow and pen already hold five points, so they must go before the
             // total can be exactly 4 x 50000 = 200000.
             s.objects.clear();
             // Each pen sits at the limit for one mark, which is itself allowed, so this row tests
             // the total over all marks.
             for (int i = 0; i < 4; ++i) s.objects.push_back(pathMark(AnnotationTool::pen, points(50000)));
         },
         true},
        {"200001 points in all",
         [](AnnotationScene& s) {
             s.objects.clear();
             for (int i = 0; i < 4; ++i) s.objects.push_back(pathMark(AnnotationTool::pen, points(50000)));
             s.objects.push_back(pathMark(AnnotationTool::pen, points(1)));
         },
         false},
        // Points.
        {"point on the right and bottom edge",
         [](AnnotationScene& s) { markOf(s, AnnotationTool::arrow).points = {{200, 100}, {0, 0}}; }, true},
        {"point at -0.5", [](AnnotationScene& s) { markOf(s, AnnotationTool::arrow).points = {{-0.5, 1}, {1, 1}}; }, false},
        {"point beyond width", [](AnnotationScene& s) { markOf(s, AnnotationTool::arrow).points = {{200.01, 1}, {1, 1}}; }, false},
        {"NaN point", [](AnnotationScene& s) { markOf(s, AnnotationTool::arrow).points = {{kNaN, 1}, {1, 1}}; }, false},
        {"infinite point", [](AnnotationScene& s) { markOf(s, AnnotationTool::pen).points[1] = {1, kInfinity}; }, false},
        {"points of a box tool checked for range",
         [](AnnotationScene& s) { markOf(s, AnnotationTool::rectangle).points = {{-1, 0}}; }, false},
        {"arrow with 3 points", [](AnnotationScene& s) { markOf(s, AnnotationTool::arrow).points.push_back({1, 1}); }, false},
        {"arrow with 1 point", [](AnnotationScene& s) { markOf(s, AnnotationTool::arrow).points.pop_back(); }, false},
        {"pen with 1 point", [](AnnotationScene& s) { markOf(s, AnnotationTool::pen).points = {{1, 1}}; }, false},
        {"pen with 2 points", [](AnnotationScene& s) { markOf(s, AnnotationTool::pen).points = {{1, 1}, {1, 1}}; }, true},
        // Line width and colour.
        {"line width 1", [](AnnotationScene& s) { s.objects[0].lineWidth = 1; }, true},
        {"line width 128", [](AnnotationScene& s) { s.objects[0].lineWidth = 128; }, true},
        {"line width 0.5", [](AnnotationScene& s) { s.objects[0].lineWidth = 0.5; }, false},
        {"line width 128.5", [](AnnotationScene& s) { s.objects[0].lineWidth = 128.5; }, false},
        {"line width NaN", [](AnnotationScene& s) { s.objects[0].lineWidth = kNaN; }, false},
        {"colour 0 and 1", [](AnnotationScene& s) { s.objects[0].color = {0, 1, 0}; }, true},
        {"red 1.0001", [](AnnotationScene& s) { s.objects[0].color.red = 1.0001; }, false},
        {"green -0.0001", [](AnnotationScene& s) { s.objects[0].color.green = -0.0001; }, false},
        {"blue NaN", [](AnnotationScene& s) { s.objects[0].color.blue = kNaN; }, false},
        // Rectangles.
        {"rect of width 0.5", [](AnnotationScene& s) { markOf(s, AnnotationTool::blur).rect = AnnotationRect{1, 1, 0.5, 5}; }, false},
        {"rect reaching the right edge",
         [](AnnotationScene& s) { markOf(s, AnnotationTool::blur).rect = AnnotationRect{150, 0, 50, 100}; }, true},
        {"rect past the bottom edge",
         [](AnnotationScene& s) { markOf(s, AnnotationTool::blur).rect = AnnotationRect{0, 50, 10, 50.5}; }, false},
        {"negative size judged standardised",
         [](AnnotationScene& s) { markOf(s, AnnotationTool::rectangle).rect = AnnotationRect{40, 40, -30, -30}; }, true},
        {"negative size reaching outside",
         [](AnnotationScene& s) { markOf(s, AnnotationTool::rectangle).rect = AnnotationRect{20, 20, -30, 10}; }, false},
        {"rect with infinite width",
         [](AnnotationScene& s) { markOf(s, AnnotationTool::rectangle).rect = AnnotationRect{0, 0, kInfinity, 5}; }, false},
        {"box tool without rect", [](AnnotationScene& s) { markOf(s, AnnotationTool::rectangle).rect.reset(); }, false},
        {"arrow and pen without rect", [](AnnotationScene& s) { markOf(s, AnnotationTool::pen).rect.reset(); }, true},
        {"arrow rect out of range is not judged",
         [](AnnotationScene& s) { markOf(s, AnnotationTool::arrow).rect = AnnotationRect{-500, 0, 0, 0}; }, true},
        {"NaN in an arrow's rect", [](AnnotationScene& s) { markOf(s, AnnotationTool::arrow).rect = AnnotationRect{kNaN, 0, 1, 1}; }, false},
        {"infinity in a pen's rect",
         [](AnnotationScene& s) { markOf(s, AnnotationTool::pen).rect = AnnotationRect{0, 0, 1, -kInfinity}; }, false},
        {"crop inside", [](AnnotationScene& s) { s.crop = AnnotationRect{10.2, 10.7, 20.5, 20.1}; }, true},
        {"crop of 0.5 height", [](AnnotationScene& s) { s.crop = AnnotationRect{0, 0, 10, 0.5}; }, false},
        {"crop NaN", [](AnnotationScene& s) { s.crop = AnnotationRect{0, kNaN, 10, 10}; }, false},
        // Numbers and texts.
        {"number 1", [](AnnotationScene& s) { markOf(s, AnnotationTool::number).number = 1; }, true},
        {"number 9999", [](AnnotationScene& s) { markOf(s, AnnotationTool::number).number = 9999; }, true},
        {"number 0", [](AnnotationScene& s) { markOf(s, AnnotationTool::number).number = 0; }, false},
        {"number 10000", [](AnnotationScene& s) { markOf(s, AnnotationTool::number).number = 10000; }, false},
        {"number ignored on other tools", [](AnnotationScene& s) { markOf(s, AnnotationTool::rectangle).number = -5; }, true},
        {"empty text", [](AnnotationScene& s) { markOf(s, AnnotationTool::text).text.clear(); }, false},
        {"20000 Korean grapheme clusters",
         [](AnnotationScene& s) { markOf(s, AnnotationTool::text).text = QString(20000, QChar(0xD55C)); }, true},
        {"20000 clusters of two code points",
         [](AnnotationScene& s) {
             // "e" followed by a combining acute accent is one character.
             markOf(s, AnnotationTool::text).text = QStringLiteral("e\u0301").repeated(20000);
         },
         true},
        {"20001 characters", [](AnnotationScene& s) { markOf(s, AnnotationTool::text).text = QString(20001, u'a'); }, false},
        {"empty text ignored on other tools", [](AnnotationScene& s) { markOf(s, AnnotationTool::rectangle).text.clear(); }, true},
        // Identifiers.
        {"duplicate identifiers", [](AnnotationScene& s) { s.objects[1].id = s.objects[0].id; }, false},
        {"same UUID in two letter cases",
         [](AnnotationScene& s) { s.objects[1].id = s.objects[0].id.toLower(); }, true},
        {"identifier not a UUID", [](AnnotationScene& s) { s.objects[0].id = QStringLiteral("mark-1"); }, false},
    };
    for (const ValidationCase& c : cases) {
        // A new sample for each row keeps one change from leaking into the next, so rows can be
        // added or reordered freely.
        AnnotationScene scene = sampleScene();
        c.change(scene);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the name
        // tells which row failed.
        EXPECT_EQ(isValid(scene), c.valid) << c.name;
    }
}

TEST(AnnotationScene, DerivedValues) {
    AnnotationScene scene(200, 100);
    // Without a crop the output is the whole image.
    EXPECT_EQ(scene.outputRect(), (PixelRect{0, 0, 200, 100}));
    EXPECT_FALSE(scene.hasRedaction());

    scene.crop = AnnotationRect{10.2, 10.7, 20.5, 20.1};
    // The crop spans x 10.2 to 30.7 and y 10.7 to 30.8. Moving the edges outward to whole pixels
    // gives 10 to 31 both ways, hence 21 by 21, and no partly covered pixel is lost.
    EXPECT_EQ(scene.outputRect(), (PixelRect{10, 10, 21, 21}));
    scene.crop = AnnotationRect{50, 60, -40, -50};  // standardised: (10, 10, 40, 50)
    EXPECT_EQ(scene.outputRect(), (PixelRect{10, 10, 40, 50}));

    // Compares hasRedaction with isPrivacyEffect instead of a fixed list, so a tool added to
    // kAllAnnotationTools is covered at once. The test itself doesn't call validate, so a box mark
    // will do even for arrow and pen.
    for (AnnotationTool tool : kAllAnnotationTools) {
        AnnotationScene one(200, 100);
        one.objects.push_back(boxMark(tool, {0, 0, 10, 10}));
        EXPECT_EQ(one.hasRedaction(), isPrivacyEffect(tool)) << annotationToolStoredValue(tool).toStdString();
    }
}

TEST(AnnotationTool, NamesAndStoredValues) {
    // Both lists follow the order of kAllAnnotationTools and are read by its index. A new tool
    // needs an entry at the same position in each, or the loop reads past their end. The stored
    // values also appear as "tool" in the JSON, and the reader refuses unknown ones, so renaming
    // one makes scenes already written unreadable.
    const QStringList stored = {"arrow", "rectangle", "ellipse", "pen", "highlight", "text", "number", "redact", "blur",
                                "pixelate"};
    const QStringList titles = {"화살표", "사각형", "원", "펜", "강조", "텍스트", "번호", "완전 가림", "흐림", "모자이크"};
    for (std::size_t i = 0; i < kAllAnnotationTools.size(); ++i) {
        const AnnotationTool tool = kAllAnnotationTools[i];
        EXPECT_EQ(annotationToolStoredValue(tool), stored[qsizetype(i)]);
        EXPECT_EQ(annotationToolTitle(tool), titles[qsizetype(i)]);
        EXPECT_EQ(annotationToolFromStoredValue(stored[qsizetype(i)]), tool);
    }
    // An unknown name gives an empty result rather than a default tool, and matching is
    // case-sensitive.
    EXPECT_FALSE(annotationToolFromStoredValue("circle"));
    EXPECT_FALSE(annotationToolFromStoredValue("Arrow"));
}

// The wording is compared in full, so a change to a message has to be made here too.
TEST(AnnotationError, FixedMessages) {
    EXPECT_EQ(AnnotationError(AnnotationError::Code::invalidScene).description(),
              "주석 정보를 읽을 수 없습니다. 원본 이미지는 보존되어 있습니다.");
    EXPECT_EQ(AnnotationError(AnnotationError::Code::imageMismatch).description(),
              "주석과 이미지 크기가 다릅니다. 원본을 확인해 주세요.");
    EXPECT_EQ(AnnotationError(AnnotationError::Code::renderingFailed).description(),
              "공유 이미지를 만들지 못했습니다. 다시 시도해 주세요.");
}

// ---- JSON ----

namespace {

// Collects values that are easily damaged on the way to text and back. The negative crop height
// must survive as given, not flipped, and -3.0000000000000004 needs 17 significant digits to stay
// distinct from -3.
AnnotationScene awkwardScene() {
    AnnotationScene scene(1920, 1080, AnnotationRect{0.1, 1e-7, 1919.9, -3.0000000000000004});
    AnnotationObject text = boxMark(AnnotationTool::text, {1.5, 2.25, 100.125, 50}, {0.94, 0.2, 0.15}, 2.0 / 3.0);
    // Mixes characters JSON has to escape (newline, quote, backslash, tab, control character 1)
    // with Korean text and an emoji that takes two UTF-16 units. The space after \x01 ends the hex
    // escape.
    text.text = QStringLiteral("줄 하나\n\"인용\" \\ / \t\x01 끝 😀");
    scene.objects.push_back(text);
    // 5e-324 is the smallest positive double; a writer that rounds would turn it into 0, and
    // 1919.999999999999 into 1920.
    scene.objects.push_back(pathMark(AnnotationTool::pen, {{0.1, 0.2}, {1919.999999999999, 1080}, {5e-324, 3}}));
    AnnotationObject number = boxMark(AnnotationTool::number, {10, 10, 40, 20}, AnnotationColor::yellow(), 128);
    // The strict reader test searches for the exact bytes of this 9999 and of the line width 128
    // above, so change them in both places.
    number.number = 9999;
    // A number mark is placed by its rect, yet the points it carries must still survive the round
    // trip.
    number.points = {{1, 2}};
    scene.objects.push_back(number);
    return scene;
}

}  // namespace

TEST(AnnotationJson, CanonicalBytesOfASmallScene) {
    AnnotationScene scene(300, 200);
    AnnotationObject arrow = pathMark(AnnotationTool::arrow, {{10, 20.5}, {30, 40}}, {1, 0.84, 0.1}, 4);
    // A fixed identifier, because the expected bytes contain it and the builder's own identifiers
    // differ from mark to mark.
    arrow.id = QStringLiteral("0E4D1B6C-8F11-4D4C-9C1F-2A5B6C7D8E9F");
    scene.objects.push_back(arrow);
    scene.crop = AnnotationRect{1, 2, 3, 4};
    // Pins the canonical form: keys in alphabetical order, no spaces, whole doubles without a
    // fraction, and a rect as [[x,y],[width,height]]. A mark without a rect has no "rect" key at
    // all.
    EXPECT_EQ(scene.toJson(),
              QByteArray(R"({"crop":[[1,2],[3,4]],"height":200,"objects":[{"color":{"blue":0.1,"green":0.84,"red":1},)"
                         R"("id":"0E4D1B6C-8F11-4D4C-9C1F-2A5B6C7D8E9F","lineWidth":4,"number":0,"points":[[10,20.5],[30,40]],)"
                         R"("text":"","tool":"arrow"}],"schemaVersion":1,"width":300})"));
}

TEST(AnnotationJson, RoundTripKeepsEveryValueAndEqualScenesGiveEqualBytes) {
    const AnnotationScene scene = awkwardScene();
    const QByteArray json = scene.toJson();
    const AnnotationScene decoded = AnnotationScene::fromJson(json);
    EXPECT_EQ(decoded, scene);
    // Encoding the decoded scene again catches differences that equality can't see, such as the
    // sign of a zero.
    EXPECT_EQ(decoded.toJson(), json);

    // Negative zero equals zero, so it must write the same bytes.
    AnnotationScene zeroes(10, 10, AnnotationRect{0.0, 0.0, 5, 5});
    AnnotationScene negativeZeroes(10, 10, AnnotationRect{-0.0, -0.0, 5, 5});
    // Stops the test if the scenes differ, since the byte comparison below means something only
    // for equal ones.
    ASSERT_EQ(zeroes, negativeZeroes);
    EXPECT_EQ(zeroes.toJson(), negativeZeroes.toJson());
}

// JSON has no notation for NaN or infinity, so toJson has to throw instead of writing text that no
// reader accepts.
TEST(AnnotationJson, WriterNeverEmitsNonFiniteNumbers) {
    for (double bad : {kNaN, kInfinity, -kInfinity}) {
        AnnotationScene scene(10, 10);
        scene.objects.push_back(pathMark(AnnotationTool::arrow, {{1, 1}, {2, 2}}));
        scene.objects[0].rect = AnnotationRect{0, 0, bad, 1};
        EXPECT_THROW(scene.toJson(), AnnotationError);
        // Clears the first bad value so that the next throw can come only from the line width.
        scene.objects[0].rect.reset();
        scene.objects[0].lineWidth = bad;
        EXPECT_THROW(scene.toJson(), AnnotationError);
    }
}

// Starts from good bytes and breaks one thing per case, so a refusal can be traced to that edit.
// The search strings rely on the canonical form without spaces.
TEST(AnnotationJson, ReaderIsStrictAboutKeysAndTypesButDoesNotValidate) {
    const QByteArray good = awkwardScene().toJson();
    struct Case {
        const char* name;
        QByteArray from;
        QByteArray to;
    };
    const std::vector<Case> broken = {
        {"unknown tool", R"("tool":"pen")", R"("tool":"circle")"},
        {"missing text", R"("text":"",)", ""},
        {"missing objects", R"("objects":)", R"("things":)"},
        {"width as text", R"("width":1920)", R"("width":"1920")"},
        {"width not whole", R"("width":1920)", R"("width":1920.5)"},
        {"width beyond 64 bits", R"("width":1920)", R"("width":1e30)"},
        {"number as bool", R"("number":9999)", R"("number":true)"},
        {"point of three values", R"([[0.1,0.2],)", R"([[0.1,0.2,3],)"},
        {"colour missing red", R"("red":1})", R"("rouge":1})"},
        {"line width as null", R"("lineWidth":128)", R"("lineWidth":null)"},
        {"not JSON", R"({"crop")", R"({crop)"},
    };
    for (const Case& c : broken) {
        QByteArray json = good;
        // Guards the edit: if the search text were absent, replace would do nothing and the good
        // JSON would decode, which would look like a reader fault. Being an ASSERT, it ends the
        // whole test.
        ASSERT_TRUE(json.contains(c.from)) << c.name;
        json.replace(c.from, c.to);
        EXPECT_THROW(AnnotationScene::fromJson(json), AnnotationDecodingError) << c.name;
    }
    // Well-formed JSON is still refused when its root isn't an object.
    EXPECT_THROW(AnnotationScene::fromJson("[]"), AnnotationDecodingError);

    // Unknown keys are ignored; a crop of null is no crop; rule breaches decode.
    QByteArray lenient = good;
    lenient.replace(R"("schemaVersion":1)", R"("schemaVersion":2,"extra":{"a":[1]})");
    // The writer spells 1e-7 as 1e-07, so the search text must too. A replace without a match is
    // silent here; the check for an absent crop below would reveal it.
    lenient.replace(R"("crop":[[0.1,1e-07],[1919.9,-3.0000000000000004]])", R"("crop":null)");
    const AnnotationScene decoded = AnnotationScene::fromJson(lenient);
    EXPECT_EQ(decoded.schemaVersion, 2);
    EXPECT_FALSE(decoded.crop);
    // Schema version 2 decodes but breaks a scene rule, so code that loads a scene must call
    // validate itself after fromJson.
    EXPECT_THROW(decoded.validate(), AnnotationError);
}

// ---- History ----

TEST(AnnotationHistory, UndoRedoWithinTheLimit) {
    // The starting scene is validated as well, so a history can't begin with an invalid one.
    EXPECT_THROW(AnnotationHistory(AnnotationScene(0, 0)), AnnotationError);

    AnnotationHistory history(AnnotationScene(100, 100));
    EXPECT_FALSE(history.canUndo());
    std::vector<AnnotationScene> applied;
    for (int i = 1; i <= 101; ++i) {
        // The crop width runs through 2 to 99, then 1, 2 and 3, which stays inside the image and
        // differs between neighbours. Each apply is therefore a real change; an equal scene would
        // add no undo step.
        AnnotationScene next(100, 100, AnnotationRect{0, 0, double(i % 99 + 1), 1});
        next.objects.push_back(boxMark(AnnotationTool::rectangle, {0, 0, 1, 1}));
        applied.push_back(next);
        history.apply(next);
    }
    // 101 changes would leave 101 earlier scenes, the blank start and the first 100 applied. The
    // limit of 100 drops the oldest, which is the blank start.
    EXPECT_EQ(history.previous().size(), 100u);
    // undo returns false once no earlier scene is left, which ends the loop, so the count equals
    // the number of stored steps.
    int undone = 0;
    while (history.undo()) ++undone;
    EXPECT_EQ(undone, 100);
    EXPECT_EQ(history.scene(), applied.front());  // the blank start fell off the end
    EXPECT_TRUE(history.redo());
    EXPECT_EQ(history.scene(), applied[1]);

    // An equal scene changes nothing, not even the redo list; an invalid one is refused.
    const auto nextBefore = history.next().size();
    // One redo after 100 undos leaves 99 scenes to redo, so an apply that wrongly cleared the list
    // would show up here.
    history.apply(history.scene());
    EXPECT_EQ(history.next().size(), nextBefore);
    EXPECT_THROW(history.apply(AnnotationScene(100, 0)), AnnotationError);
    // The refused scene must leave the current one untouched, so validation has to come before any
    // change of state.
    EXPECT_EQ(history.scene(), applied[1]);
    // A scene that really differs starts a new branch: the redo list is emptied and the replaced
    // scene becomes an undo step.
    history.apply(AnnotationScene(100, 100));
    EXPECT_FALSE(history.canRedo());
    EXPECT_TRUE(history.canUndo());
}
