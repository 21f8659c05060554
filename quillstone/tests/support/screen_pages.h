#pragma once

// Screen-like pages for text recognition, drawn in the project's fonts, each
// with the text a person reads off it: one entry per visual line, in reading
// order, the words of a row joined by single spaces. And a score of a
// recognised text against that truth.
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace quillstone::testing {

struct ScreenPage {
    const char* name;
    QImage image;
    QStringList lines;
};

inline QFont pageFont(int pixels, bool bold = false, bool mono = false) {
    QFont font(mono ? QStringLiteral("Noto Sans Mono CJK KR") : QStringLiteral("Noto Sans CJK KR"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Draws `text` with its baseline at `y`, and notes it as the next line.
struct PageWriter {
    QPainter& painter;
    QStringList& lines;
    void line(int x, int y, const QString& text) {
        painter.drawText(x, y, text);
        lines.append(text);
    }
};

// A settings page: labels on the left, values aligned right, rules between
// rows; a text field and two buttons at the foot.
inline ScreenPage settingsPage() {
    ScreenPage page{"settings", QImage(720, 470, QImage::Format_RGB32), {}};
    page.image.fill(QColor(250, 250, 250));
    QPainter p(&page.image);
    p.setPen(QColor(20, 20, 20));
    p.setFont(pageFont(22, true));
    p.drawText(24, 40, QStringLiteral("설정"));
    p.setFont(pageFont(13, true));
    p.setPen(QColor(120, 120, 120));
    p.drawText(24, 78, QStringLiteral("일반"));
    page.lines = {QStringLiteral("설정"), QStringLiteral("일반")};
    const std::vector<std::pair<QString, QString>> rows = {
        {"언어", "한국어"},
        {"캡처 단축키", "Ctrl+Shift+4"},
        {"저장 위치", "~/Pictures/Glimmerpad"},
        {"자동 글자 인식", "켜짐"},
        {"Backup interval", "매일 03:00"},
        {"버전", "1.4.2 (2026-03-14)"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int top = 92 + int(i) * 44;
        p.fillRect(24, top, 672, 1, QColor(222, 222, 226));
        p.setFont(pageFont(15));
        p.setPen(QColor(20, 20, 20));
        p.drawText(QRect(24, top, 672, 44), Qt::AlignVCenter | Qt::AlignLeft, rows[i].first);
        p.setPen(QColor(100, 100, 105));
        p.drawText(QRect(24, top, 672, 44), Qt::AlignVCenter | Qt::AlignRight, rows[i].second);
        page.lines.append(rows[i].first + QLatin1Char(' ') + rows[i].second);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(pageFont(15));
    p.setPen(QColor(20, 20, 20));
    p.drawText(QRect(24, 364, 120, 30), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("이름"));
    p.setPen(QColor(160, 160, 168));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(140.5, 364.5, 556, 30), 4, 4);
    p.setPen(QColor(20, 20, 20));
    p.drawText(QRect(148, 364, 540, 30), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Glimmerpad 노트"));
    page.lines.append(QStringLiteral("이름 Glimmerpad 노트"));
    for (const auto& [x, text] : {std::pair{520, QStringLiteral("취소")}, std::pair{612, QStringLiteral("저장")}}) {
        p.setPen(QColor(160, 160, 168));
        p.setBrush(QColor(244, 244, 246));
        p.drawRoundedRect(QRectF(x + 0.5, 418.5, 84, 30), 5, 5);
        p.setPen(QColor(20, 20, 20));
        p.drawText(QRect(x, 418, 84, 30), Qt::AlignCenter, text);
    }
    page.lines.append(QStringLiteral("취소 저장"));
    return page;
}

// A table with a shaded header and a full grid.
inline ScreenPage tablePage() {
    ScreenPage page{"table", QImage(760, 290, QImage::Format_RGB32), {}};
    page.image.fill(Qt::white);
    QPainter p(&page.image);
    const std::vector<int> columns = {20, 270, 390, 550, 740};
    const std::vector<QStringList> rows = {
        {"파일 이름", "상태", "수정일", "크기"},
        {"로그인 화면.png", "완료", "2026-03-14", "1.2 MB"},
        {"settings-dark.png", "대기 중", "2026-03-15", "860 KB"},
        {"회의록 캡처.png", "실패", "2026-03-16", "2.4 MB"},
        {"Export dialog.png", "완료", "2026-03-17", "512 KB"},
        {"버그 재현 3.png", "완료", "2026-03-18", "3.1 MB"},
    };
    const int top = 20, pitch = 40;
    p.fillRect(columns.front(), top, columns.back() - columns.front(), pitch, QColor(238, 240, 244));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        p.setFont(pageFont(14, r == 0));
        p.setPen(QColor(30, 30, 30));
        for (qsizetype c = 0; c < rows[r].size(); ++c)
            p.drawText(QRect(columns[std::size_t(c)] + 12, top + int(r) * pitch, columns[std::size_t(c) + 1] - columns[std::size_t(c)] - 24, pitch),
                       Qt::AlignVCenter | Qt::AlignLeft, rows[r][c]);
        page.lines.append(rows[r].join(QLatin1Char(' ')));
    }
    p.setPen(QColor(200, 202, 208));
    const int bottom = top + int(rows.size()) * pitch;
    for (int x : columns) p.drawLine(x, top, x, bottom);
    for (std::size_t r = 0; r <= rows.size(); ++r) p.drawLine(columns.front(), top + int(r) * pitch, columns.back(), top + int(r) * pitch);
    return page;
}

// A terminal log: light monospaced text on dark, the level in colour.
inline ScreenPage logPage() {
    ScreenPage page{"log", QImage(640, 200, QImage::Format_RGB32), {}};
    page.image.fill(QColor(30, 30, 34));
    QPainter p(&page.image);
    const QFont font = pageFont(13, false, true);
    p.setFont(font);
    const QFontMetrics metrics(font);
    struct Entry {
        const char* time;
        const char* level;
        QColor colour;
        const char* message;
    };
    const std::vector<Entry> entries = {
        {"2026-03-14 09:42:01", "INFO", QColor(120, 200, 120), "캡처를 저장했습니다 (id=42)"},
        {"2026-03-14 09:42:03", "INFO", QColor(120, 200, 120), "글자 인식 시작: 3개 항목"},
        {"2026-03-14 09:42:07", "WARN", QColor(230, 190, 90), "백업 폴더가 거의 찼습니다"},
        {"2026-03-14 09:43:12", "ERROR", QColor(240, 110, 100), "upload failed: HTTP 429"},
        {"2026-03-14 09:43:15", "INFO", QColor(120, 200, 120), "다시 시도합니다 (1/3)"},
        {"2026-03-14 09:44:00", "INFO", QColor(120, 200, 120), "sync finished in 1.8 s"},
    };
    const int levelX = 16 + metrics.horizontalAdvance(QStringLiteral("2026-03-14 09:42:01 "));
    const int messageX = levelX + metrics.horizontalAdvance(QStringLiteral("ERROR "));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int y = 30 + int(i) * 26;
        const Entry& e = entries[i];
        p.setPen(QColor(150, 150, 155));
        p.drawText(16, y, QString::fromUtf8(e.time));
        p.setPen(e.colour);
        p.drawText(levelX, y, QString::fromUtf8(e.level));
        p.setPen(QColor(222, 222, 222));
        p.drawText(messageX, y, QString::fromUtf8(e.message));
        page.lines.append(QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(e.time), QString::fromUtf8(e.level),
                                                          QString::fromUtf8(e.message)));
    }
    return page;
}

// A chat: grey bubbles on the left, blue bubbles with white text on the right,
// one of them in large type.
inline ScreenPage chatPage() {
    ScreenPage page{"chat", QImage(600, 470, QImage::Format_RGB32), {}};
    page.image.fill(Qt::white);
    QPainter p(&page.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(pageFont(12));
    p.setPen(QColor(140, 140, 145));
    p.drawText(QRect(0, 12, 600, 20), Qt::AlignCenter, QStringLiteral("오늘 오후 3:12"));
    page.lines.append(QStringLiteral("오늘 오후 3:12"));
    struct Bubble {
        bool mine;
        const char* text;
        int pixels;
    };
    const std::vector<Bubble> bubbles = {
        {false, "내일 회의 자료 보내 주실 수 있나요?", 15},
        {true, "네, 오늘 저녁까지 보내 드릴게요", 15},
        {false, "The deck should include the Q3 numbers", 15},
        {true, "좋아요!", 26},
        {false, "고마워요 내일 봬요", 15},
        {true, "See you at 10:30", 15},
    };
    int y = 44;
    for (const Bubble& b : bubbles) {
        const QString text = QString::fromUtf8(b.text);
        const QFont font = pageFont(b.pixels, b.pixels > 20);
        const QFontMetrics metrics(font);
        const int width = metrics.horizontalAdvance(text) + 28, height = metrics.height() + 18;
        const int x = b.mine ? 600 - 20 - width : 20;
        p.setPen(Qt::NoPen);
        p.setBrush(b.mine ? QColor(0, 122, 255) : QColor(236, 236, 240));
        p.drawRoundedRect(QRect(x, y, width, height), 14, 14);
        p.setFont(font);
        p.setPen(b.mine ? QColor(Qt::white) : QColor(25, 25, 25));
        p.drawText(QRect(x, y, width, height), Qt::AlignCenter, text);
        page.lines.append(text);
        y += height + 14;
    }
    return page;
}

// A page with a sidebar on its own background whose entries do not line up
// with the text beside them: the sidebar reads first, then the page.
inline ScreenPage sidebarPage() {
    ScreenPage page{"sidebar", QImage(800, 380, QImage::Format_RGB32), {}};
    page.image.fill(Qt::white);
    QPainter p(&page.image);
    p.fillRect(0, 0, 200, 380, QColor(240, 240, 244));
    PageWriter write{p, page.lines};
    p.setFont(pageFont(12, true));
    p.setPen(QColor(120, 120, 125));
    write.line(20, 36, QStringLiteral("즐겨찾기"));
    p.setFont(pageFont(14));
    p.setPen(QColor(30, 30, 30));
    const QStringList entries = {"보관함", "최근 캡처", "프로젝트", "Design Review", "회의록", "휴지통"};
    for (int i = 0; i < entries.size(); ++i) write.line(28, 78 + i * 38, entries[i]);
    p.setFont(pageFont(20, true));
    write.line(232, 50, QStringLiteral("주간 보고서 초안"));
    p.setFont(pageFont(15));
    const QStringList paragraph = {
        "이번 주에는 캡처 편집기의 자르기 기능을 마무리했습니다",
        "The crop handles now snap to the window edges",
        "다음 주에는 글자 인식 순서를 개선할 예정입니다",
        "Known issue: export to PDF ignores dark mode",
        "검토 의견은 금요일까지 남겨 주세요",
    };
    for (int i = 0; i < paragraph.size(); ++i) write.line(232, 98 + i * 29, paragraph[i]);
    return page;
}

// A 1600 x 1000 window of a notebook application: a title bar, a toolbar, a
// sidebar of projects on its own background and a list of captures with a
// status at the right of each row, at the sizes desktop interfaces use (13 to
// 22 px).
inline ScreenPage windowPage() {
    ScreenPage page{"window", QImage(1600, 1000, QImage::Format_RGB32), {}};
    QImage& image = page.image;
    image.fill(QColor(246, 246, 248));
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(0, 0, 1600, 36, QColor(228, 228, 232));
    p.setPen(QColor(40, 40, 40));
    p.setFont(pageFont(14, true));
    const QString title = QStringLiteral("Glimmerpad — 보관함 (Personal Library)");
    p.drawText(QRect(0, 0, 1600, 36), Qt::AlignCenter, title);
    p.setFont(pageFont(14));
    const QStringList tools = {"새 작업", "Capture Region", "가져오기", "Export PDF", "검색", "Settings"};
    for (int i = 0; i < tools.size(); ++i) p.drawText(24 + i * 170, 64, tools[i]);
    p.fillRect(0, 80, 1600, 1, QColor(200, 200, 205));
    page.lines = {title, tools.join(QLatin1Char(' '))};

    p.fillRect(0, 81, 300, 919, QColor(236, 236, 240));
    p.setFont(pageFont(13, true));
    p.setPen(QColor(110, 110, 115));
    page.lines.append(QStringLiteral("프로젝트 PROJECTS"));
    p.drawText(24, 116, page.lines.back());
    p.setFont(pageFont(15));
    p.setPen(QColor(30, 30, 30));
    const QStringList projects = {"개인", "Design Review 2026", "버그 리포트 모음", "Onboarding flow",
                                  "회의록 및 결정 사항", "Release checklist v1.4", "고객 문의 캡처", "Archive"};
    for (int i = 0; i < projects.size(); ++i) p.drawText(36, 156 + i * 40, projects[i]);
    page.lines += projects;

    p.setFont(pageFont(22, true));
    page.lines.append(QStringLiteral("설정 화면 개선 작업 Settings redesign"));
    p.drawText(340, 130, page.lines.back());
    p.setFont(pageFont(13));
    p.setPen(QColor(120, 120, 125));
    page.lines.append(QStringLiteral("마지막 수정 2026-03-14 09:42 · 12 captures · 3 notes"));
    p.drawText(340, 158, page.lines.back());
    const QStringList notes = {
        "로그인 버튼이 두 번 눌리는 문제", "The save dialog ignores the chosen folder",
        "단축키 Ctrl+Shift+4 충돌 확인 필요", "Sidebar width resets after restart",
        "다크 모드에서 글자 대비가 낮음", "Export to Linear failed with HTTP 429",
        "이미지 가져오기 후 미리보기 지연", "Crop handles are hard to grab on HiDPI",
        "검색 결과에 휴지통 항목이 보임", "Pinned window covers the menu bar",
        "알림 문구를 더 짧게 바꾸기", "Undo after redact keeps the old pixels",
        "작업 순서를 끌어서 바꾸기", "Recognised text is missing line breaks",
    };
    for (int i = 0; i < notes.size(); ++i) {
        const int y = 196 + i * 54;
        p.fillRect(330, y, 1240, 46, i % 2 ? QColor(250, 250, 252) : QColor(255, 255, 255));
        p.setPen(QColor(30, 30, 30));
        p.setFont(pageFont(15));
        const QString note = QStringLiteral("%1. %2").arg(i + 1).arg(notes[i]);
        p.drawText(350, y + 29, note);
        p.setPen(QColor(100, 100, 105));
        p.setFont(pageFont(13));
        const QString status = i % 3 ? QStringLiteral("완료됨 Done") : QStringLiteral("대기 중 Pending");
        p.drawText(1330, y + 29, status);
        page.lines.append(note + QLatin1Char(' ') + status);
    }
    p.end();
    return page;
}

// The small pages above, quick enough to read in a test (the window is larger).
inline std::vector<ScreenPage> screenPages() {
    return {settingsPage(), tablePage(), logPage(), chatPage(), sidebarPage()};
}

// How well a recognised text matches a page's lines.
struct LineScore {
    int lines = 0;           // lines of the truth
    int characters = 0;      // characters of the truth, white space left out
    int found = 0;           // truth lines recognisably read (at most a third of them wrong)
    int inOrder = 0;         // the most found lines that come in the truth's order
    int wrongCharacters = 0; // edits from each truth line to its best reading (its length when missing)
    std::vector<QString> misses; // "truth ⇐ best reading" for lines not found
};

inline int editDistance(const QString& a, const QString& b) {
    std::vector<int> previous(std::size_t(b.size()) + 1), current(std::size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j) previous[std::size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j)
            current[std::size_t(j)] = std::min({previous[std::size_t(j)] + 1, current[std::size_t(j - 1)] + 1,
                                                previous[std::size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    return previous[std::size_t(b.size())];
}

// Characters are compared without white space: where the engine puts the
// gaps between Korean words is not what the score is about.
inline QString withoutSpaces(QString text) {
    text.remove(QLatin1Char(' '));
    return text;
}

// A line may come back split over two neighbouring lines of the reading; a
// line is found when its best reading gets at most a third of it wrong.
inline LineScore scoreLines(const QString& text, const QStringList& truth) {
    QStringList read;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty()) read.append(withoutSpaces(line.simplified()));
    LineScore score;
    score.lines = int(truth.size());
    std::vector<int> matched;
    for (const QString& line : truth) {
        const QString wanted = withoutSpaces(line);
        score.characters += int(wanted.size());
        int best = int(wanted.size()), at = -1;
        QString reading;
        for (int j = 0; j < read.size(); ++j) {
            for (int span = 1; span <= 2 && j + span <= read.size(); ++span) {
                const QString candidate = span == 1 ? read[j] : read[j] + read[j + 1];
                const int distance = editDistance(wanted, candidate);
                if (distance < best) {
                    best = distance;
                    at = j;
                    reading = candidate;
                }
            }
        }
        score.wrongCharacters += best;
        if (at >= 0 && best * 3 <= int(wanted.size())) {
            ++score.found;
            matched.push_back(at);
        } else {
            score.misses.push_back(line + QStringLiteral(" ⇐ ") + reading);
        }
    }
    // The longest run of found lines whose readings come one after another.
    std::vector<int> tails;
    for (int at : matched) {
        auto it = std::lower_bound(tails.begin(), tails.end(), at);
        if (it == tails.end()) tails.push_back(at);
        else *it = at;
    }
    score.inOrder = int(tails.size());
    return score;
}

}  // namespace quillstone::testing
