// Builds a small library for the README's screenshots through the notebook
// model, as a person would: a project with two works, screens imported as
// images and Korean notes under them. Start the application on it with
// `glimmerpad --data-dir <folder>`.
#include "model/notebook/import_draft.h"
#include "model/notebook/notebook_model.h"
#include "notebook_fakes.h"

#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

using namespace glimmerpad;

namespace {

// What differs between the drawn screens. main fills it by position, so the order of the fields
// matters.
struct Screen {
    QString title;
    QString message;
    QColor accent;
};

// A 1280×800 screen of a made-up shop: a header, a form and a message.
QImage drawScreen(const Screen& screen) {
    QImage image(1280, 800, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the background must be filled before anything is
    // drawn.
    image.fill(QColor(246, 247, 249));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(0, 0, 1280, 72, screen.accent);
    QFont font(QStringLiteral("Noto Sans CJK KR"));
    // The painter keeps its own copy of the font. Each later change to this object takes effect
    // only with another setFont.
    font.setPixelSize(30);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(40, 0, 1200, 72), Qt::AlignVCenter, screen.title);
    // Without this the white pen from the title would outline the shapes below.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRect(240, 130, 800, 520), 18, 18);
    painter.setBrush(QColor(222, 226, 233));
    // Four fields with tops at 190, 270, 350 and 430. The last ends at 478, clear of the button at
    // 530.
    for (int line = 0; line < 4; ++line) painter.drawRoundedRect(QRect(300, 190 + line * 80, 680, 48), 8, 8);
    painter.setBrush(screen.accent);
    painter.drawRoundedRect(QRect(300, 530, 680, 64), 10, 10);
    font.setPixelSize(26);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(300, 530, 680, 64), Qt::AlignCenter, QStringLiteral("결제하기"));
    font.setPixelSize(24);
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(QColor(200, 40, 40));
    // Starts at 680, below the white card that ends at 650. The note on the login screen describes
    // this position.
    painter.drawText(QRect(240, 680, 800, 48), Qt::AlignCenter, screen.message);
    return image;
}

// Handles events between checks, because the import can only report its end through the event
// loop. A condition that already holds returns at once, and after 30 seconds the wait gives up
// with false.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30'000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Imports the screens into the selected work and writes a note under each.
bool addScreens(NotebookModel& model, const QString& folder, const std::vector<std::pair<Screen, QString>>& screens) {
    QList<QUrl> urls;
    for (const auto& [screen, note] : screens) {
        // The item count does not change inside this loop. In an empty work three screens become
        // screen-0.png to screen-2.png, and with two items already there the numbers start at
        // 2000.
        const QString path = QDir(folder).filePath(QStringLiteral("screen-%1.png").arg(urls.size() + 1000 * model.items().size()));
        if (!drawScreen(screen).save(path)) return false;
        urls << QUrl::fromLocalFile(path);
    }
    // The new items are expected behind the existing ones and in the order of the screens, so this
    // is the index of the first new item.
    const std::size_t before = model.items().size();
    model.stageImports(urls, std::nullopt);
    if (!model.importDraft()) return false;
    // A copy, so that the arguments of importImages do not refer into the model while it changes
    // its own state.
    const ImportDraft draft = *model.importDraft();
    model.importImages(draft.urls, draft);
    // A later call may write the same file names into the same folder, so this import has to end
    // first.
    if (!waitFor([&] { return !model.isImporting(); })) return false;
    // If an image were missing, the loop below would put notes under the wrong screens or read
    // past the end.
    if (model.items().size() != before + screens.size()) return false;
    // The ID is copied first, since updateNote may change the items it was read from.
    for (std::size_t i = 0; i < screens.size(); ++i) { const QString id = model.items()[before + i].id; model.updateNote(id, screens[i].second); }
    model.flushDrafts();
    return true;
}

}  // namespace

// Exits with 2 for a wrong number of arguments, 1 when a step fails and 0 once the library is
// built. The application object comes first because fonts and the event loop need it.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: glimmerpad_docs_library <empty folder>\n");
        return 2;
    }
    // The limit is in megabytes.
    QImageReader::setAllocationLimit(1024);
    // Moves Qt's standard folders to separate test locations, away from the person's own settings.
    // The library itself goes to the folder given on the command line.
    QStandardPaths::setTestModeEnabled(true);
    // Holds the drawn PNGs only until main returns, when it is deleted with them.
    QTemporaryDir images;

    NotebookServices services;
    services.directoryOverride = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    services.arguments = {QStringLiteral("glimmerpad")};
    // A fake recognizer takes the place of real text recognition.
    services.textRecognizer = std::make_shared<fakes::IdleRecognizer>();
    NotebookModel model(std::move(services));
    try {
        model.createProject(QStringLiteral("디자인 리뷰"));
        model.createProject(QStringLiteral("결제 개편"));
        // Makes sure a work is selected, because the next line dereferences its ID.
        if (!model.selectedWorkID()) model.newWork();
        model.renameWork(*model.selectedWorkID(), QStringLiteral("로그인 오류 재현"));
        const QColor blue(47, 95, 196);
        const QColor green(34, 139, 94);
        if (!addScreens(model, images.path(),
                        {{{QStringLiteral("로그인"), QStringLiteral("비밀번호가 맞지 않습니다"), green},
                          QStringLiteral("잘못된 비밀번호 안내가 입력란 아래가 아니라 화면 맨 아래에 나옵니다.")}}))
            return 1;
        model.newWork();
        model.renameWork(*model.selectedWorkID(), QStringLiteral("결제 화면 점검"));
        if (!addScreens(model, images.path(),
                        {{{QStringLiteral("주문 결제"), QStringLiteral("카드 승인에 실패했습니다"), blue},
                          QStringLiteral("카드 승인 실패 문구가 너무 작습니다. 버튼 바로 위로 옮기고 다시 시도 버튼을 함께 보여 주세요.")},
                         {{QStringLiteral("주문 결제"), QStringLiteral("쿠폰을 적용했습니다"), blue},
                          QStringLiteral("쿠폰 적용 뒤 합계가 바로 바뀌지 않습니다. 새로 고침해야 반영됩니다.")},
                         {{QStringLiteral("결제 완료"), QStringLiteral("영수증을 메일로 보냈습니다"), green},
                          QStringLiteral("완료 화면은 좋습니다. 영수증 보기 링크만 추가하면 됩니다.")}}))
            return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "glimmerpad_docs_library: %s\n", error.what());
        return 1;
    }
    // The model also keeps failures as a message instead of throwing them, so reaching this point
    // without an exception is not enough.
    if (model.errorMessage()) {
        std::fprintf(stderr, "glimmerpad_docs_library: %s\n", qPrintable(*model.errorMessage()));
        return 1;
    }
    // The item count covers the selected work alone, where the last call added three screens.
    std::printf("%zu projects, %zu works in the selected project, %zu items in the selected work\n",
                model.projects().size(), model.works().size(), model.items().size());
    return 0;
}
