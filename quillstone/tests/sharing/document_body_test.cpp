#include "sharing/document_body.h"
#include "sharing/file_names.h"
#include "sharing/json_writer.h"
#include "markdown_reading.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quillstone;

namespace {

// Title, an entry with an image and escapable note, a note entry with an empty
// note, and an entry with an image and a note holding a blank line.
DocumentBody sampleDocument() {
    return DocumentBody{QStringLiteral("T"),
                        {
                            {1, QStringLiteral("a\\b*c"), QByteArray("abc")},
                            {2, QString(), std::nullopt},
                            {3, QStringLiteral("x\n\ny"), QByteArray("hello")},
                        }};
}

const char* const kHtmlHead =
    "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>T</title>\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; style-src "
    "'unsafe-inline'\">\n"
    "<style>body{font:16px -apple-system,sans-serif;max-width:960px;margin:32px auto;padding:0 24px}"
    "section{margin:32px 0;break-inside:avoid}img{max-width:100%;height:auto}"
    "p{white-space:pre-wrap;overflow-wrap:anywhere}h2{font-size:18px}</style></head>\n"
    "<body><h1>T</h1>";

}  // namespace

TEST(DocumentRenderings, GoldenBytesOfTheFourForms) {
    const DocumentBody document = sampleDocument();

    EXPECT_EQ(document.plainText().toUtf8(), QByteArray("T\n\n1. [이미지 1]\na\\b*c\n\n2.\n\n3. [이미지 3]\nx\n\ny"));

    EXPECT_EQ(document.markdown().toUtf8(),
              QByteArray("# T\n\n"
                         "- [ ] 캡처 1\n\n  a\\\\b\\*c\n\n  ![캡처 1](images/001.png)\n\n"
                         "- [ ] 메모 2\n\n  설명을 추가해 주세요.\n\n"
                         "- [ ] 캡처 3\n\n  x\n  \n  y\n\n  ![캡처 3](images/003.png)\n"));

    EXPECT_EQ(document.html().toUtf8(),
              QByteArray(kHtmlHead) +
                  "<section><h2>1.</h2><img src=\"data:image/png;base64,YWJj\" alt=\"이미지 1\"><p>a\\b*c</p></section>\n"
                  "<section><h2>2.</h2><p></p></section>\n"
                  "<section><h2>3.</h2><img src=\"data:image/png;base64,aGVsbG8=\" alt=\"이미지 3\"><p>x\n\ny</p>"
                  "</section></body></html>");

    EXPECT_EQ(document.manifest(),
              QByteArray("{\n"
                         "  \"entries\" : [\n"
                         "    {\n"
                         "      \"image\" : \"images/001.png\",\n"
                         "      \"note\" : \"a\\\\b*c\",\n"
                         "      \"ordinal\" : 1,\n"
                         "      \"sha256\" : \"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"\n"
                         "    },\n"
                         "    {\n"
                         "      \"note\" : \"\",\n"
                         "      \"ordinal\" : 2\n"
                         "    },\n"
                         "    {\n"
                         "      \"image\" : \"images/003.png\",\n"
                         "      \"note\" : \"x\\n\\ny\",\n"
                         "      \"ordinal\" : 3,\n"
                         "      \"sha256\" : \"2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824\"\n"
                         "    }\n"
                         "  ],\n"
                         "  \"title\" : \"T\",\n"
                         "  \"version\" : 1\n"
                         "}"));
    EXPECT_EQ(document.imageCount(), 2);

    // Inline images of every length remainder, against Qt's Base64.
    DocumentBody sizes{QStringLiteral("b"), {}};
    for (int n = 1; n <= 9; ++n) sizes.entries.push_back({n, {}, QByteArray("\xff\x00\x7f\x80\x01\xfe\x10\x20\x30", n)});
    const QByteArray html = sizes.htmlBytes();
    for (const DocumentEntry& entry : sizes.entries)
        EXPECT_TRUE(html.contains("base64," + entry.png->toBase64() + "\" alt")) << entry.ordinal;
}

TEST(DocumentRenderings, DocumentWithoutImagesHasNoImageTraces) {
    const DocumentBody document{QStringLiteral("메모만"), {{1, QStringLiteral("a"), {}}, {2, QString(), {}}}};
    EXPECT_EQ(document.plainText(), QStringLiteral("메모만\n\n1.\na\n\n2."));
    EXPECT_EQ(document.markdown(), QStringLiteral("# 메모만\n\n- [ ] 메모 1\n\n  a\n\n- [ ] 메모 2\n\n  설명을 추가해 주세요.\n"));
    EXPECT_FALSE(document.html().contains(QStringLiteral("<img")));
    EXPECT_FALSE(document.manifest().contains("image"));
    EXPECT_FALSE(document.manifest().contains("sha256"));
    EXPECT_EQ(document.imageCount(), 0);
}

TEST(DocumentRenderings, HostileTextIsEscapedInEveryMarkupForm) {
    const QString hostile = QStringLiteral("</title><script>alert('x')</script>&lt; {\\rtf1 \\par} \"q\"\t\x01/end");
    const DocumentBody document{hostile, {{1, hostile, QByteArray("p")}}};

    const QString escapedHtml = QStringLiteral(
        "&lt;/title&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;lt; {\\rtf1 \\par} &quot;q&quot;\t\x01/end");
    const QString html = document.html();
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<title>") + escapedHtml + QStringLiteral("</title>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<h1>") + escapedHtml + QStringLiteral("</h1>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<p>") + escapedHtml + QStringLiteral("</p>")));

    const QString escapedMarkdown = QStringLiteral(
        "\\</title\\>\\<script\\>alert('x')\\</script\\>&lt; \\{\\\\rtf1 \\\\par\\} \"q\"\t\x01/end");
    EXPECT_TRUE(document.markdown().startsWith(QStringLiteral("# ") + escapedMarkdown + QStringLiteral("\n\n")));
    EXPECT_TRUE(document.markdown().contains(QStringLiteral("\n  ") + escapedMarkdown + QStringLiteral("\n")));

    // JSON escapes only the quotation mark, the backslash and control characters.
    const QByteArray json = "\"</title><script>alert('x')</script>&lt; {\\\\rtf1 \\\\par} \\\"q\\\"\\t\\u0001/end\"";
    EXPECT_EQ(jsonString(hostile), json);
    EXPECT_TRUE(document.manifest().contains("\"note\" : " + json + ",\n"));
    EXPECT_TRUE(document.manifest().contains("\"title\" : " + json + ",\n"));

    // The plain text carries the note unchanged.
    EXPECT_EQ(document.plainText(), hostile + QStringLiteral("\n\n1. [이미지 1]\n") + hostile);
}

TEST(DocumentRenderings, ImageNamesAreZeroPaddedByOrdinal) {
    DocumentBody document{QStringLiteral("열 장"), {}};
    for (int i = 1; i <= 10; ++i) document.entries.push_back({i, QString(), QByteArray(1, char(i))});
    const QString markdown = document.markdown();
    const QByteArray manifest = document.manifest();
    const QString html = document.html();
    for (const char* name : {"images/001.png", "images/009.png", "images/010.png"}) {
        EXPECT_TRUE(markdown.contains(QLatin1String(name))) << name;
        EXPECT_TRUE(manifest.contains(name)) << name;
    }
    EXPECT_EQ(html.count(QStringLiteral("<img ")), 10);
    EXPECT_TRUE(html.contains(QStringLiteral("alt=\"이미지 10\">")));
    EXPECT_EQ(DocumentEntry({1000, {}, QByteArray("x")}).imageName(), QStringLiteral("images/1000.png"));
    EXPECT_EQ(DocumentEntry({7, {}, std::nullopt}).imageName(), std::nullopt);
}

TEST(DocumentRenderings, FormattedNotesReplaceIndexThenNote) {
    const DocumentBody document{QStringLiteral("T"),
                                {{3, QStringLiteral("x"), QByteArray("p")}, {4, QStringLiteral("{index} {note}"), {}}}};
    const DocumentBody formatted = document.formattedNotes(QStringLiteral("{index}. {note}"));
    ASSERT_EQ(formatted.entries.size(), 2u);
    EXPECT_EQ(formatted.entries[0].note, QStringLiteral("3. x"));
    EXPECT_EQ(formatted.entries[0].png, QByteArray("p"));
    // A note that itself holds the placeholders keeps them literally.
    EXPECT_EQ(formatted.entries[1].note, QStringLiteral("4. {index} {note}"));
    EXPECT_EQ(document.formattedNotes(QStringLiteral("고정")).entries[0].note, QStringLiteral("고정"));
    EXPECT_EQ(formatted.title, document.title);
}

TEST(JsonWriter, EmptyContainersAndNesting) {
    const JsonValue value(JsonValue::Object{{QStringLiteral("b"), JsonValue(JsonValue::Array{})},
                                            {QStringLiteral("a"), JsonValue(JsonValue::Object{})},
                                            {QStringLiteral("c"), JsonValue(JsonValue::Array{JsonValue(-5)})}});
    EXPECT_EQ(value.pretty(), QByteArray("{\n  \"a\" : {},\n  \"b\" : [],\n  \"c\" : [\n    -5\n  ]\n}"));
}

TEST(FileNames, ProposedNamesFitAndCutAtGraphemes) {
    const QString family = QStringLiteral("👨‍👩‍👧");  // one grapheme, 18 UTF-8 bytes
    struct Case {
        QString title;
        QString extension;
        QString expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("Plan: A/B"), QStringLiteral("pdf"), QStringLiteral("Plan  A B.pdf")},
        {QStringLiteral("a\nb\rc"), QStringLiteral("zip"), QStringLiteral("a b c.zip")},
        // A run of separators, and separators at either end, leave no extra blanks.
        {QStringLiteral("/보고서//1차:\r\n최종/"), QStringLiteral("pdf"), QStringLiteral("보고서 1차 최종.pdf")},
        {QStringLiteral("a::b"), QString(), QStringLiteral("a b")},
        {QString(150, QLatin1Char('x')), QStringLiteral("html"), QString(100, QLatin1Char('x')) + QStringLiteral(".html")},
        {QString(150, QLatin1Char('x')), QString(), QString(100, QLatin1Char('x'))},
        // 100 Hangul syllables are 300 bytes: 83 of them and ".pdf" make 253 bytes.
        {QString(100, QChar(0xAC00)), QStringLiteral("pdf"), QString(83, QChar(0xAC00)) + QStringLiteral(".pdf")},
        {family.repeated(100), QStringLiteral("zip"), family.repeated(13) + QStringLiteral(".zip")},
        {family.repeated(100), QString(), family.repeated(14)},
        // Control characters (tab, escape, the rest of C0, DEL, C1) separate like "/".
        {QStringLiteral("a\tb\x1b[31mc"), QStringLiteral("pdf"), QStringLiteral("a b [31mc.pdf")},
        {QStringLiteral("\x01x\x1fy\x7fz\u0085w\u009f"), QString(), QStringLiteral("x y z w")},
        {QStringLiteral("보고서\u0000끝"), QStringLiteral("zip"), QStringLiteral("보고서 끝.zip")},
        // Names of dots alone, or of nothing, name no new file: the default name instead.
        {QStringLiteral("."), QStringLiteral("pdf"), QStringLiteral("글리머패드.pdf")},
        {QStringLiteral(".."), QString(), QStringLiteral("글리머패드")},
        {QStringLiteral("/../"), QString(), QStringLiteral("글리머패드")},
        {QStringLiteral("...\t"), QStringLiteral("html"), QStringLiteral("글리머패드.html")},
        {QStringLiteral("\t\x1b"), QStringLiteral("zip"), QStringLiteral("글리머패드.zip")},
        {QString(), QString(), QStringLiteral("글리머패드")},
        // Dots among other characters stay; leading ones would hide the file.
        {QStringLiteral("2차.. 최종"), QStringLiteral("pdf"), QStringLiteral("2차.. 최종.pdf")},
        {QStringLiteral(".. 2차"), QStringLiteral("pdf"), QStringLiteral("2차.pdf")},
        {QStringLiteral(".bashrc"), QString(), QStringLiteral("bashrc")},
        // Bidirectional controls and invisible format characters never reach
        // a name: an override would show "invoice‮gnp.exe.html" as a PNG.
        {QStringLiteral("invoice‮gnp.exe"), QStringLiteral("html"), QStringLiteral("invoicegnp.exe.html")},
        {QStringLiteral("⁧보고서⁩ ‎1‏‪2‬"), QStringLiteral("pdf"),
         QStringLiteral("보고서 12.pdf")},
        {QStringLiteral("a​b﻿c­⁠d󠀁"), QString(), QStringLiteral("abcd")},
        // Joiners between characters shape the word or the emoji; alone they go.
        {QStringLiteral("می‌خواهم"), QString(),
         QStringLiteral("می‌خواهم")},
        // A name that shows nothing, or of which no character fits, is the default.
        {QStringLiteral("​"), QStringLiteral("pdf"), QStringLiteral("글리머패드.pdf")},
        {QStringLiteral("‍"), QString(), QStringLiteral("글리머패드")},
        {QStringLiteral("ㅤ"), QStringLiteral("zip"), QStringLiteral("글리머패드.zip")},
        {QStringLiteral(". ‮"), QString(), QStringLiteral("글리머패드")},
        {QStringLiteral("e") + QString(300, QChar(0x0301)), QStringLiteral("html"), QStringLiteral("글리머패드.html")},
        {QStringLiteral("e") + QString(300, QChar(0x0301)), QString(), QStringLiteral("글리머패드")},
    };
    for (const Case& c : cases) {
        const QString name = proposedFileName(c.title, c.extension);
        EXPECT_EQ(name, c.expected) << c.title.left(20).toStdString();
        EXPECT_LE(name.toUtf8().size(), kMaxFileNameBytes);
    }
    EXPECT_EQ(imageFileName(0), QStringLiteral("캡처 1.png"));
}

namespace {

// Notes that would reshape a Markdown text they are written into: line breaks
// a reader honours but the indent never reached, block openers at the start
// of a line, and marker lines of the tracker's body.
const std::vector<QString>& hostileNotes() {
    static const std::vector<QString> notes = {
        QStringLiteral("a\r- [ ] 캡처 9"),
        QStringLiteral("a\r\n\r\n끝난 항목 밖"),
        QStringLiteral("a\u2028b\u2029\u2029c\x0b" "d\x0c" "e\u0085f"),
        QStringLiteral("줄\n---\n다음"),
        QStringLiteral("- 목록\n+ 더하기\n* 별\n  - 들여쓴 목록"),
        QStringLiteral("1. 첫째\n2) 둘째\n\t3. 탭"),
        QStringLiteral("~~~\n코드가 끝까지\n```"),
        QStringLiteral("제목처럼\n==="),
        QStringLiteral("\n\n---\n글리머패드 전송 ID: X\n글리머패드 반영 ID: Y"),
        QStringLiteral("<div>\n> 인용\n# 제목"),
    };
    return notes;
}

}  // namespace

// Whatever a note holds, "notes.md" reads back as the title and one checklist
// item per entry, each with its note (every line break a line feed) and its
// image link, and no note line opens a block of its own.
TEST(DocumentRenderings, HostileNotesStayInsideTheirChecklistItems) {
    using quillstone::testing::opensBlock;
    using quillstone::testing::readerLines;
    using quillstone::testing::unescapedMarkdown;
    static const QRegularExpression header(QStringLiteral("^- \\[ \\] (캡처|메모) (\\d+)$"));
    for (const QString& note : hostileNotes()) {
        SCOPED_TRACE(note.toStdString());
        const DocumentBody document{QStringLiteral("제목\r- [ ] 캡처 7"),
                                    {{1, note, QByteArray("png")}, {2, note, std::nullopt}, {3, QStringLiteral("끝"), {}}}};
        const QStringList lines = readerLines(document.markdown());
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], QStringLiteral("# ") + escapeMarkdown(QStringLiteral("제목 - [ ] 캡처 7")));
        EXPECT_EQ(lines.last(), QString());

        // Top-level lines are the item headers alone; everything else is indented.
        std::vector<QStringList> items;
        EXPECT_EQ(lines[1], QString());
        for (qsizetype i = 2; i + 1 < lines.size(); ++i) {
            const QString& line = lines[i];
            if (line.isEmpty() || line.startsWith(QStringLiteral("  "))) {
                ASSERT_FALSE(items.empty()) << line.toStdString();
                items.back().append(line);
                continue;
            }
            const QRegularExpressionMatch match = header.match(line);
            ASSERT_TRUE(match.hasMatch()) << line.toStdString();
            EXPECT_EQ(match.captured(2).toInt(), int(items.size()) + 1);
            items.emplace_back();
        }
        ASSERT_EQ(items.size(), 3u);
        for (std::size_t n = 0; n < items.size(); ++n) {
            QStringList body = items[n];
            ASSERT_GE(body.size(), 2);
            EXPECT_EQ(body.takeFirst(), QString());
            if (n + 1 < items.size()) {
                EXPECT_EQ(body.takeLast(), QString());
            }
            if (n == 0) {
                EXPECT_EQ(body.takeLast(), QStringLiteral("  ![캡처 1](images/001.png)"));
                EXPECT_EQ(body.takeLast(), QString());
            }
            QStringList read;
            for (const QString& line : body) {
                EXPECT_TRUE(line.startsWith(QStringLiteral("  "))) << line.toStdString();
                EXPECT_FALSE(opensBlock(line.mid(2))) << line.toStdString();
                read.append(unescapedMarkdown(line.mid(2)));
            }
            const QString expected = n < 2 ? QString(note)
                                                 .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                                 .replace(QRegularExpression(QStringLiteral("[\\r\\x0b\\x0c\\x{85}\\x{2028}\\x{2029}]")),
                                                          QStringLiteral("\n"))
                                           : QStringLiteral("끝");
            EXPECT_EQ(read.join(QLatin1Char('\n')), expected) << n;
        }
    }

    // Ordinary text keeps its bytes: a hyphen or a number inside a line, a
    // tilde or an equals sign that opens nothing.
    const DocumentBody plain{QStringLiteral("T"), {{1, QStringLiteral("3.14 - 2 = 1.14 ~ 약 1\n-x 10~20"), {}}}};
    EXPECT_EQ(plain.markdown(),
              QStringLiteral("# T\n\n- [ ] 메모 1\n\n  3.14 \\- 2 = 1.14 ~ 약 1\n  \\-x 10~20\n"));
}
