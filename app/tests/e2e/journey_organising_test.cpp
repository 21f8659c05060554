// Organising and output, as a person does it in the library window: a project
// and works made there, a capture moved to another work, a work trashed and
// restored, a search; then the work written out as PDF, ZIP and folder, copied
// to the clipboard and read back by another process, and handed to an agent
// as a checklist folder.
#include "journey_steps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace e2e;

// What another program prints for `arguments`, when it exits with 0.
std::optional<QByteArray> output(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(scaled(20000)) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// The clipboard as a second X client reads it, in the given form.
QByteArray clipboard(const QString& target) {
    return output("xclip", {"-o", "-selection", "clipboard", "-t", target}).value_or(QByteArray());
}

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool rightClick(QPoint point) {
    return xdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "3"});
}

// Opens the context menu of the row that reads `word` (or `offset` pixels
// from that reading), and chooses `entry`.
bool chooseInRowMenu(Journey& journey, const QRect& area, const QString& word, const QString& entry,
                     QPoint offset = {}) {
    return waitFor([&] {
               const std::optional<QRect> row = journey.locate(area, word);
               return row && rightClick(row->center() + offset) &&
                      waitFor([&] { return !popups(journey).empty(); }, 2000);
           }) &&
           chooseInPopup(journey, entry);
}

// The bottom of a message box, where its buttons are.
QRect buttonRow(const QRect& box) { return QRect(box.left(), box.bottom() - 50, box.width(), 50); }

// Types into the focused field of the window titled `title` (its text
// replaced) and presses Return; true once the window is gone.
bool typeIntoSheet(Journey& journey, const QString& title, const QString& text) {
    return waitFor([&] { return journey.mapped(title); }) && journey.focus(title) &&
           xdotool({"key", "ctrl+a", "BackSpace"}) && xdotool({"type", "--delay", "60", text}) &&
           xdotool({"key", "Return"}) && waitFor([&] { return !journey.mapped(title); });
}

// The library window as the journey sees it: its columns and toolbar.
struct Library {
    Journey& journey;
    QRect window;

    QRect toolbar() const { return QRect(window.topLeft(), QSize(window.width(), 80)); }
    QRect projects() const { return QRect(window.x(), window.y() + 60, 260, window.height() - 60); }
    QRect works() const { return QRect(window.x() + 200, window.y() + 60, 340, window.height() - 60); }
    QRect detail() const { return QRect(window.x() + 440, window.y() + 60, window.width() - 440, window.height() - 60); }

    QString selected(const char* column) {
        const auto rows = journey.query(QStringLiteral("SELECT %1 FROM selection").arg(QLatin1String(column)));
        return rows.empty() ? QString() : rows[0][0].toString();
    }
    QString selectedWork() { return selected("workID"); }
    // Clicks the row that reads `label` until the selection names `id`.
    bool pick(const QRect& column, const QString& label, const char* field, const QString& id) {
        return waitFor([&] {
            return journey.clickText(column, label) && waitFor([&] { return selected(field) == id; }, 2000);
        });
    }
    // Opens the toolbar's "전달" menu and chooses the entry.
    bool output(const QString& entry) {
        return waitFor([&] {
                   return journey.clickText(toolbar(), "전달") && waitFor([&] { return !popups(journey).empty(); }, 2000);
               }) &&
               chooseInPopup(journey, entry);
    }
};

TEST(Journey, OrganisingAndOutput) {
    Journey journey("organising");
    journey.exposeToScreenReaders();
    startThroughTheGuide(journey);
    if (::testing::Test::HasFatalFailure()) return;
    const auto workOf = [&](const QString& itemID) {
        const auto rows = journey.query("SELECT workID FROM items WHERE id = '" + itemID + "'");
        return rows.empty() ? QString() : rows[0][0].toString();
    };

    // Two captures with notes in the first work.
    const QString kettle = captureByDrag(journey);
    ASSERT_FALSE(kettle.isEmpty());
    typeAndComplete(journey, kettle, "kettle");
    if (::testing::Test::HasFatalFailure()) return;
    const QString anchor = captureByDrag(journey);
    ASSERT_FALSE(anchor.isEmpty());
    typeAndComplete(journey, anchor, "anchor");
    if (::testing::Test::HasFatalFailure()) return;
    const QString firstWork = workOf(kettle);
    ASSERT_EQ(workOf(anchor), firstWork);

    // The library window from the sidebar's menu; the sidebar closed.
    journey.desktop().pressChord(57);
    ASSERT_TRUE(waitFor([&] { return journey.mapped(sidebarTitle); }));
    ASSERT_TRUE(chooseInSidebarMenu(journey, "보관함 열기"));
    ASSERT_TRUE(waitFor([&] { return journey.mapped(libraryTitle); }));
    ASSERT_TRUE(waitFor([&] { return journey.clickText(journey.window(sidebarTitle), "닫기"); }));
    ASSERT_TRUE(waitFor([&] { return !journey.mapped(sidebarTitle); }));
    Library library{journey, journey.window(libraryTitle)};
    ASSERT_TRUE(journey.focus(libraryTitle));
    journey.screenshot("03-library");

    // A project, named in its sheet: it is selected with a work of its own,
    // which is renamed from its menu; Ctrl+N adds a second work.
    ASSERT_TRUE(waitFor([&] { return journey.clickText(library.projects(), "프로젝트추가"); }));
    ASSERT_TRUE(typeIntoSheet(journey, QStringLiteral("새 프로젝트"), "Orchard"));
    std::vector<QVariantList> orchard;
    ASSERT_TRUE(waitFor([&] { return !(orchard = journey.query("SELECT id FROM projects WHERE name = 'Orchard'")).empty(); }));
    const QString orchardID = orchard[0][0].toString();
    const auto worksOf = [&](const QString& projectID) {
        return journey.query("SELECT id, title FROM works WHERE isTrashed = 0 AND projectID = '" + projectID + "'");
    };
    ASSERT_TRUE(waitFor([&] { return worksOf(orchardID).size() == 1u; }));
    const QString lighthouse = worksOf(orchardID)[0][0].toString();
    ASSERT_EQ(library.selectedWork(), lighthouse);
    // Its only row, under the column's title, is selected: the recogniser
    // misses light letters on the highlight.
    ASSERT_TRUE(chooseInRowMenu(journey, library.works(), "작업", "이름바꾸기", QPoint(0, 37)));
    ASSERT_TRUE(typeIntoSheet(journey, QStringLiteral("작업 이름"), "Lighthouse"));
    ASSERT_TRUE(waitFor([&] {
        return !journey.query("SELECT id FROM works WHERE title = 'Lighthouse' AND id = '" + lighthouse + "'").empty();
    }));
    ASSERT_TRUE(journey.focus(libraryTitle));
    ASSERT_TRUE(xdotool({"key", "ctrl+n"}));
    ASSERT_TRUE(waitFor([&] { return worksOf(orchardID).size() == 2u && library.selectedWork() != lighthouse; }));
    journey.screenshot("04-project-and-works");

    // Back in the first project, the first capture goes to "Lighthouse" by
    // its row's menu (opened on its image).
    ASSERT_TRUE(library.pick(library.projects(), "개인", "workID", firstWork));
    ASSERT_TRUE(waitFor([&] { return journey.reads(library.detail(), "kettle"); }));
    ASSERT_TRUE(chooseInRowMenu(journey, library.detail(), "LANTERN", "다른작업으로이동"));
    ASSERT_TRUE(chooseInPopup(journey, "Lighthouse"));
    ASSERT_TRUE(waitFor([&] { return workOf(kettle) == lighthouse; })) << workOf(kettle).toStdString();
    EXPECT_EQ(workOf(anchor), firstWork);
    journey.screenshot("05-item-moved");

    // The search, widened to every project in its filter menu, finds the
    // moved capture by its note, under its new project.
    ASSERT_TRUE(journey.focus(libraryTitle));
    ASSERT_TRUE(waitFor([&] {
        return journey.clickText(library.toolbar(), "검색필터") && waitFor([&] { return !popups(journey).empty(); }, 2000);
    }));
    ASSERT_TRUE(chooseInPopup(journey, "검색범위"));
    ASSERT_TRUE(chooseInPopup(journey, "전체프로젝트"));
    ASSERT_TRUE(waitFor([&] { return popups(journey).empty(); }));
    ASSERT_TRUE(waitFor([&] { return journey.clickText(library.toolbar(), "글자 검색"); }));
    typeIntoField(journey, "kettle");
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(waitFor([&] { return journey.reads(library.detail(), "Orchard"); }))
        << glimmerpad::testing::screenText(journey.desktop().grab(library.detail())).toStdString();
    journey.screenshot("06-search");
    ASSERT_TRUE(xdotool({"key", "ctrl+a", "BackSpace"}));

    // "Lighthouse" to the trash with its capture, and back from the trash.
    ASSERT_TRUE(library.pick(library.projects(), "Orchard", "projectID", orchardID));
    ASSERT_TRUE(chooseInRowMenu(journey, library.works(), "Lighthouse", "작업삭제"));
    const QString question = QStringLiteral("작업을 휴지통으로 옮길까요?");
    ASSERT_TRUE(waitFor([&] { return journey.mapped(question); }));
    journey.screenshot("07-trash-question");
    ASSERT_TRUE(waitFor([&] { return journey.clickText(buttonRow(journey.window(question)), "삭제"); }));
    const auto trashed = [&] {
        const auto rows = journey.query("SELECT isTrashed FROM works WHERE id = '" + lighthouse + "'");
        return rows.empty() ? -1 : rows[0][0].toInt();
    };
    ASSERT_TRUE(waitFor([&] { return trashed() == 1; }));
    ASSERT_TRUE(waitFor([&] { return journey.clickText(library.projects(), "휴지통"); }));
    ASSERT_TRUE(waitFor([&] { return journey.reads(library.detail(), "Lighthouse"); }));
    journey.screenshot("08-trash");
    ASSERT_TRUE(waitFor([&] { return journey.clickText(library.detail(), "작업복원"); }));
    ASSERT_TRUE(waitFor([&] { return trashed() == 0; }));
    EXPECT_EQ(workOf(kettle), lighthouse);
    ASSERT_TRUE(library.pick(library.works(), "Lighthouse", "workID", lighthouse));
    ASSERT_TRUE(waitFor([&] { return journey.reads(library.detail(), "kettle"); }));
    journey.screenshot("09-restored");

    // The work written out through the "전달" menu, each time into the file
    // named in Qt's save dialog; the work is put away after each hand-off and
    // picked again for the next.
    const QString exports = QFileInfo(journey.libraryFolder()).path() + "/exports";
    ASSERT_TRUE(QDir().mkpath(exports));
    // Chooses the entry of the "전달" menu for "Lighthouse" and, when it asks
    // for a place, names it in the dialog; returns once the output is written
    // and the work put away, a fresh one beside it. (The count, not a read
    // that may come back empty while the application writes.)
    std::size_t works = worksOf(orchardID).size();
    ASSERT_EQ(works, 2u);
    const QString refused = QStringLiteral("작업을 마치지 못했습니다");
    const auto handOn = [&](const QString& entry, const QString& dialog = {}, const QString& path = {}) {
        SCOPED_TRACE(entry.toStdString());
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (library.selectedWork() != lighthouse) {
                ASSERT_TRUE(library.pick(library.works(), "Lighthouse", "workID", lighthouse));
            }
            ASSERT_TRUE(library.output(entry));
            if (!dialog.isEmpty()) {
                ASSERT_TRUE(typeIntoSheet(journey, dialog, path));
            }
            waitFor([&] { return worksOf(orchardID).size() == works + 1 || journey.mapped(refused); }, 30000);
            journey.screenshot("handed-on-" + entry);
            if (worksOf(orchardID).size() == works + 1) {
                ++works;
                // A key the input method delivered late leaves the output
                // under another name: the person sees it is not where they
                // named it, and hands the work on again.
                if (path.isEmpty() || QFileInfo::exists(path)) return;
                continue;
            }
            // The input method may deliver a fast-typed key late, and the
            // path names no folder: the person reads why, closes the alert
            // and names the place again.
            ASSERT_TRUE(journey.mapped(refused));
            ASSERT_TRUE(journey.focus(refused));
            ASSERT_TRUE(xdotool({"key", "Return"}));
            ASSERT_TRUE(waitFor([&] { return !journey.mapped(refused); }));
        }
        FAIL() << "not handed on; the folder holds: "
               << QDir(exports).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(", ").toStdString();
    };

    handOn("PDF", QStringLiteral("PDF 문서"), exports + "/lighthouse.pdf");
    if (::testing::Test::HasFatalFailure()) return;
    const std::optional<QByteArray> pdf = output("pdftotext", {exports + "/lighthouse.pdf", "-"});
    ASSERT_TRUE(pdf);
    EXPECT_TRUE(pdf->contains("kettle")) << pdf->toStdString();
    journey.screenshot("10-pdf-saved");

    handOn("ZIP", QStringLiteral("이미지·메모 묶음 (ZIP)"), exports + "/lighthouse.zip");
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(output("unzip", {"-tq", exports + "/lighthouse.zip"}));
    const std::optional<QByteArray> notes = output("unzip", {"-p", exports + "/lighthouse.zip", "glimmerpad/notes.md"});
    ASSERT_TRUE(notes);
    EXPECT_TRUE(notes->contains("kettle")) << notes->toStdString();

    // A folder: the checklist, the page and the manifest, and the capture's
    // pixels as they were dragged.
    const QString folder = exports + "/lighthouse";
    handOn("폴더저장", QStringLiteral("이미지·메모 폴더"), folder);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(readText(folder + "/notes.md").contains("kettle")) << readText(folder + "/notes.md").toStdString();
    EXPECT_TRUE(readText(folder + "/document.html").contains("kettle"));
    EXPECT_TRUE(readText(folder + "/manifest.json").contains("images/001.png"));
    EXPECT_EQ(QImage(folder + "/images/001.png").size(), dragged.size());

    // Copied as an editable document: another program reads the page and the
    // plain text from the clipboard.
    handOn("편집가능한");
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return clipboard("text/html").contains("kettle"); }))
        << clipboard("TARGETS").toStdString();
    EXPECT_TRUE(clipboard("text/html").contains("<img"));
    EXPECT_TRUE(clipboard("UTF8_STRING").contains("kettle")) << clipboard("TARGETS").toStdString();
    journey.screenshot("11-copied");

    // Handed to an agent: the clipboard holds the prompt naming the folder's
    // checklist, which is in the library's hand-off folder with its image.
    handOn("체크리스트");
    if (::testing::Test::HasFatalFailure()) return;
    QString prompt;
    ASSERT_TRUE(waitFor([&] { return (prompt = QString::fromUtf8(clipboard("UTF8_STRING"))).contains("notes.md"); }))
        << prompt.toStdString();
    QDirIterator checklists(journey.libraryFolder(), {"notes.md"}, QDir::Files, QDirIterator::Subdirectories);
    QString checklist;
    while (checklists.hasNext()) {
        const QString path = checklists.next();
        if (path.contains("/handoffs/")) checklist = path;
    }
    ASSERT_FALSE(checklist.isEmpty());
    EXPECT_TRUE(prompt.contains(checklist)) << prompt.toStdString();
    EXPECT_TRUE(readText(checklist).contains("kettle"));
    EXPECT_TRUE(readText(checklist).contains("- [ ]"));
    EXPECT_EQ(QImage(QFileInfo(checklist).path() + "/images/001.png").size(), dragged.size());
    journey.screenshot("12-agent-folder");
    EXPECT_TRUE(journey.stop(SIGTERM));
}

}  // namespace
