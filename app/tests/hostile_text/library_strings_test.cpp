// Names, titles, notes and tracker names that look like markup, carry a
// mnemonic or run as long as they may (10,000 characters for a note, the
// store's 200 for a name), shown in every window that shows them:
// each must read exactly as stored (no bold, no image, no link, no hang), and
// every label that shows one must be plain text.
#include "util/background_thread.h"
#include "../sidebar/sidebar_fixture.h"
#include "time_scale.h"
#include "util/text.h"

#include "fake_linear_provider.h"
#include "fake_linear_server.h"
#include "linear/linear_connections.h"
#include "linear/linear_curl_transport.h"
#include "memory_credential_store.h"
#include "model/delivery/delivery_draft_model.h"
#include "model/delivery/linear_settings_model.h"
#include "model/notebook/notebook_settings_host.h"
#include "model/settings/login_launch_model.h"
#include "model/settings/retention_preferences.h"
#include "model/update/app_update_model.h"
#include "sharing/sharing_document.h"
#include "shell/menu_commands.h"
#include "shell/settings_window.h"
#include "views/common/limited_label.h"
#include "views/common/plain_text.h"
#include "views/delivery/delivery_draft_view.h"
#include "views/library/capture_row_menu.h"
#include "views/library/library_columns.h"
#include "views/library/library_view.h"
#include "views/library/search_items_view.h"
#include "views/settings/linear_connection_settings_view.h"
#include "views/sidebar/sidebar_header.h"
#include "views/sidebar/sidebar_item_menu.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThreadPool>
#include <QToolButton>

using quillstone::testing::scaled;

using namespace sidebartest;
using quillstone::testing::FakeLinearProvider;
using quillstone::testing::FakeLinearServer;

namespace {

const QString kLong = QStringLiteral("<s>") + QString(9993, QChar(0xAC00)) + QStringLiteral("</s>");
const QStringList kHostile = {QStringLiteral("<b>x</b>"), QStringLiteral("<img src=\"/dev/zero\">"),
                              QStringLiteral("<a href=\"file:///etc\">y</a>"), QStringLiteral("&File"), kLong};
// The longest name the store keeps, starting as kLong does.
const QString kLongName = QStringLiteral("<s>") + QString(193, QChar(0xAC00)) + QStringLiteral("</s>");
const QStringList kHostileNames = {kHostile[0], kHostile[1], kHostile[2], kHostile[3], kLongName};

// What must show wherever the start of a hostile string shows (a long title
// may be cut or elided).
QString head(const QString& text) { return text.left(9); }

// One text on the screen: as the widget holds it and as the user reads it.
struct Shown {
    QString where;
    QString raw;
    QString read;
    bool isLabel = false;
    bool plain = false;
};

QString renderedHtml(const QString& html) {
    // An image is never loaded here: what would load one has failed already.
    if (html.contains(QStringLiteral("<img"), Qt::CaseInsensitive)) return QStringLiteral("[image]");
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

QString withoutMnemonics(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
}

void collectMenu(const QMenu* menu, const QString& where, std::vector<Shown>& out) {
    for (const QAction* action : menu->actions()) {
        out.push_back({where + " › " + action->text().left(20), action->text(), withoutMnemonics(action->text())});
        if (action->menu()) collectMenu(action->menu(), where + " › " + action->text().left(20), out);
    }
}

void collect(QWidget* root, std::vector<Shown>& out) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        const QString where = QString::fromLatin1(w->metaObject()->className()) + '#' + w->objectName();
        const QString tip = w->toolTip();
        if (!tip.isEmpty())
            out.push_back({where + " tool tip", tip, Qt::mightBeRichText(tip) ? renderedHtml(tip) : tip});
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            // An alert may put invisible break points into a long unbroken
            // run; the person reads the run whole.
            QString read = rich ? renderedHtml(label->text()) : label->text();
            read.remove(QChar(0x200B));
            out.push_back({where, label->text(), read, true, label->textFormat() == Qt::PlainText});
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            out.push_back({where, button->text(), withoutMnemonics(button->text())});
            if (auto* menuButton = qobject_cast<QToolButton*>(w); menuButton && menuButton->menu()) {
                emit menuButton->menu()->aboutToShow();
                collectMenu(menuButton->menu(), where, out);
            }
        } else if (auto* limited = qobject_cast<LimitedLabel*>(w)) {
            out.push_back({where, limited->text(), limited->text()});
        } else if (auto* field = qobject_cast<QLineEdit*>(w)) {
            out.push_back({where, field->text(), field->text()});
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i) out.push_back({where, combo->itemText(i), combo->itemText(i)});
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            // Rows are painted with drawText: the text reads as it is.
            const QAbstractItemModel* rows = view->model();
            for (int r = 0; r < rows->rowCount(); ++r) {
                const QModelIndex index = rows->index(r, 0);
                // The display text, and the texts of the roles delegates paint (a note).
                for (int role = Qt::UserRole; role <= Qt::UserRole + 16; ++role)
                    if (const QVariant value = index.data(role); value.typeId() == QMetaType::QString)
                        out.push_back({where + " row", value.toString(), value.toString()});
                const QString text = index.data(Qt::DisplayRole).toString();
                out.push_back({where + " row", text, text});
                const QString rowTip = index.data(Qt::ToolTipRole).toString();
                if (!rowTip.isEmpty())
                    out.push_back({where + " row tip", rowTip,
                                   Qt::mightBeRichText(rowTip) ? renderedHtml(rowTip) : rowTip});
            }
        }
    }
}

// Every text that holds a hostile string, in any of the forms a widget may
// keep it in, reads it literally; a label holding one is plain text; and
// every string of `expected` shows somewhere.
void expectLiteral(const char* place, const std::vector<Shown>& shown, const QStringList& expected) {
    SCOPED_TRACE(place);
    for (const Shown& s : shown) {
        EXPECT_FALSE(s.read.contains(QChar::ObjectReplacementCharacter)) << s.where.toStdString();
        for (const QString& hostile : kHostile) {
            const QString start = head(hostile);
            const bool holds = s.raw.contains(start) || s.raw.contains(start.toHtmlEscaped()) ||
                               s.raw.contains(QString(start).replace(QLatin1Char('&'), QStringLiteral("&&")));
            if (!holds) continue;
            EXPECT_TRUE(s.read.contains(start))
                << s.where.toStdString() << ": " << s.raw.left(80).toStdString() << " reads as "
                << s.read.left(80).toStdString();
            // Escaped on purpose, a label may be rich text; holding the string itself, never.
            if (s.isLabel && s.raw.contains(start)) {
                EXPECT_TRUE(s.plain) << s.where.toStdString() << ": " << s.raw.left(80).toStdString();
            }
        }
    }
    for (const QString& text : expected) {
        const bool found = std::any_of(shown.begin(), shown.end(), [&](const Shown& s) { return s.read.contains(head(text)); });
        EXPECT_TRUE(found) << "not shown: " << text.left(40).toStdString();
    }
}

// A menu holding the longest names is no wider than its entries may be
// (their names cut with "…"), far from the width of the screen.
void expectNarrow(const char* place, QMenu& menu) {
    EXPECT_LE(menu.sizeHint().width(), kMenuNameWidth + 160) << place;
}

std::vector<Shown> shownIn(QWidget* root) {
    QApplication::processEvents();
    // Laying out and painting a label that took markup for rich text is where
    // an image would load (or /dev/zero be read without end).
    root->grab();
    std::vector<Shown> out;
    collect(root, out);
    return out;
}

std::vector<Shown> shownIn(QMenu* menu) {
    std::vector<Shown> out;
    collectMenu(menu, QStringLiteral("menu"), out);
    return out;
}

struct NoLaunch : LoginLaunchService {
    LoginLaunchStatus status() const override { return LoginLaunchStatus::notRegistered; }
    void registerLaunch() override {}
    void unregisterLaunch() override {}
    void openSettings() override {}
};

const QString kConnection = QStringLiteral("0C0C0C0C-0000-4000-8000-000000000001");

// A library whose every name, title and note is hostile, as a restored
// backup may hold them (written directly, past the store's own checks), over
// a tracker whose names are hostile too.
struct HostileLibrary {
    FakeLinearServer server;
    Sidebar s;
    std::vector<QString> projectIDs;
    std::vector<QString> workIDs;
    QString trashedItem;

    explicit HostileLibrary(const QStringList& names = kHostileNames, const QStringList& notes = kHostile) {
        server.addTeam({QStringLiteral("team-1"), names[2], QStringLiteral("ONE")});
        server.addProject({QStringLiteral("project-1"), names[0], QStringLiteral("team-1")});
        NotebookStore& store = *s.model->store();
        quillstone::LinearConnections(store).saveLinearConnection(kConnection, server.account());
        const quillstone::Destination destination{kConnection, server.account().organizationID,
                                                  QStringLiteral("team-1"), QStringLiteral("project-1")};
        for (const QString& name : names) {
            const QString id = store.createProject(QStringLiteral("임시"), destination).id;
            setText("UPDATE projects SET name = ? WHERE id = ?", name, id);
            projectIDs.push_back(id);
        }
        // The project of the image, whose works and notes are hostile too.
        const QString project = projectIDs[1];
        for (const QString& title : names) {
            const QString id = store.createWork(project, QStringLiteral("임시")).id;
            setText("UPDATE works SET title = ? WHERE id = ?", title, id);
            workIDs.push_back(id);
        }
        for (const QString& note : notes) addNotes(store, workIDs.back(), note, 1);
        // In the trash: a project, a work and a note of their own.
        const QString trashedProject = store.createProject(QStringLiteral("임시")).id;
        setText("UPDATE projects SET name = ? WHERE id = ?", names[3], trashedProject);
        const QString trashedWork = store.createWork(project, QStringLiteral("임시")).id;
        setText("UPDATE works SET title = ? WHERE id = ?", names[0], trashedWork);
        trashedItem = addNotes(store, workIDs.back(), names[2], 1).front().id;

        s.model->load(*store.selection());
        s.model->selectProject(project);
        s.model->selectWork(workIDs.back());
        EXPECT_TRUE(s.model->trashProject(trashedProject));
        EXPECT_TRUE(s.model->trashWork(trashedWork));
        s.model->trashItem(trashedItem);
        EXPECT_EQ(s.model->currentProjectName(), names[1]);
        EXPECT_EQ(s.model->currentWorkName(), names.back());
        EXPECT_EQ(s.model->items().size(), static_cast<std::size_t>(notes.size()));
    }

    void setText(const char* sql, const QString& text, const QString& id) {
        s.model->store()->database().write([&](quillstone::db::Transaction& tx) { tx.execute(sql, text, id); });
    }
};

}  // namespace

TEST(LibraryStrings, ShowLiterallyInEveryWindow) {
    HostileLibrary l;
    NotebookModel& model = *l.s.model;
    const QStringList names = kHostile;
    const QStringList projectNames = kHostileNames;

    // The sidebar: header (project picker, its tool tip and menu, the work's
    // title), the notes, and the item menu's projects.
    l.s.view->resize(400, 740);
    expectLiteral("sidebar", shownIn(l.s.view.get()), {kHostile[1], kLong});
    {
        QMenu projects;
        l.s.view->header()->fillProjectMenu(projects);
        expectLiteral("sidebar project menu", shownIn(&projects), projectNames);
        QMenu item;
        populateSidebarItemMenu(item, model, model.items().front());
        expectLiteral("sidebar item menu", shownIn(&item), {kHostile[0], kHostile[2], kHostile[3], kLong});
        // The longest name cuts its entry short instead of widening the menu.
        expectNarrow("sidebar project menu", projects);
        for (QAction* action : item.actions())
            if (action->menu()) expectNarrow("sidebar item submenu", *action->menu());
    }

    // The library window: projects, works and the notes of the selected work.
    LibraryView library(model, l.s.sheets());
    library.resize(1120, 760);
    library.show();
    expectLiteral("library", shownIn(&library), projectNames + names);
    {
        const quillstone::CaptureItem item = model.items().front();
        QMenu* menu = makeCaptureRowMenu(model, item, &library, {});
        expectLiteral("capture row menu", shownIn(menu), {kHostile[1]});
        for (QAction* action : menu->actions())
            if (action->menu()) expectNarrow("capture row submenu", *action->menu());
        delete menu;
    }

    // The delete confirmations of every project and work.
    struct Confirmation {
        const char* place;
        std::function<QMenu*()> menu;
        QString entry;
        QString name;
    };
    std::vector<Confirmation> confirmations;
    for (qsizetype i = 0; i < kHostile.size(); ++i) {
        const QString project = l.projectIDs[static_cast<std::size_t>(i)];
        confirmations.push_back({"project delete confirmation",
                                 [&, project] { return library.projectsColumn()->makeMenu(project, &library); },
                                 QStringLiteral("프로젝트 삭제…"), kHostile[i]});
        const QString work = l.workIDs[static_cast<std::size_t>(i)];
        confirmations.push_back({"work delete confirmation",
                                 [&, work] { return library.worksColumn()->makeMenu(work, &library); },
                                 QStringLiteral("작업 삭제…"), kHostile[i]});
    }
    for (const Confirmation& c : confirmations) {
        SCOPED_TRACE(c.name.left(30).toStdString());
        QMenu* menu = c.menu();
        for (QAction* action : menu->actions())
            if (action->text() == c.entry) action->trigger();
        delete menu;
        QMessageBox* box = library.findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        expectLiteral(c.place, shownIn(box), {c.name});
        delete box;
    }

    // An error that names a file, in the library's alert.
    model.setErrorMessage(QStringLiteral("‘") + kHostile[2] + QStringLiteral("’ 파일을 읽지 못했습니다."));
    if (QMessageBox* alert = library.findChild<QMessageBox*>()) {
        expectLiteral("library alert", shownIn(alert), {kHostile[2]});
        alert->close();
    } else {
        ADD_FAILURE() << "no alert";
    }
    model.setErrorMessage(std::nullopt);

    // The trash: its heading names the selected project.
    model.setShowingTrash(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.readingTrash(); }, quillstone::testing::scaled(10000)));
    expectLiteral("trash", shownIn(&library), {QStringLiteral("휴지통 · ") + quillstone::isolatedName(kHostile[1]), kHostile[3], kHostile[0]});
    model.setShowingTrash(false);

    // Search hits: project and work names, notes.
    for (const QString& query : {QStringLiteral("file"), QStringLiteral("zero")}) {
        model.setSearchQuery(query);
        ASSERT_EQ(library.detailColumn()->page(), DetailColumn::Page::search);
        expectLiteral("search hits", shownIn(library.detailColumn()->searchView()),
                      query == QStringLiteral("file") ? QStringList{kHostile[2], kHostile[3]}
                                                      : QStringList{kHostile[1]});
    }
    model.setSearchQuery(QString());

    // The tray menu (or the sidebar's, where no tray exists).
    {
        auto updates = std::make_unique<AppUpdateModel>(UpdateConfiguration{}, QStringList{"glimmerpad"}, nullptr,
                                                        AppUpdateModel::Hooks{});
        MenuCommands commands(model, *updates, {});
        commands.rebuild();
        expectLiteral("tray menu", shownIn(commands.menu()), projectNames);
        expectNarrow("tray menu", *commands.menu());
        for (QAction* action : commands.menu()->actions())
            if (action->menu()) expectNarrow("tray submenu", *action->menu());
    }

    // The settings window: every page, the Linear page with the tracker's names.
    {
        QTemporaryDir dir;
        QSettings settings(QDir(dir.path()).filePath(QStringLiteral("Glimmerpad.ini")), QSettings::IniFormat);
        RetentionPreferences retention(settings);
        NotebookSettingsHost host(model, retention);
        NoLaunch login;
        auto credentials = std::make_shared<apptest::MemoryCredentialStore>();
        credentials->keys.insert(kConnection, QStringLiteral("lin_api_fake_key"));
        LinearSettingsModel linear(*model.store(), credentials,
                                   std::make_shared<quillstone::LinearCurlTransport>(l.server.transportOptions()),
                                   quillstone::LinearHosts::forTests());
        LinearConnectionSettingsView* linearPage = nullptr;
        SettingsView::Sections sections;
        sections.linear = [&]() -> QWidget* {
            linearPage = new LinearConnectionSettingsView(linear, model.projects());
            return linearPage;
        };
        SettingsWindow window(host, l.s.preferences, login, std::move(sections));
        window.show();
        ASSERT_NE(linearPage, nullptr);
        QComboBox* accounts = linearPage->accountPicker();
        accounts->setCurrentIndex(1);
        emit accounts->activated(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return linearPage->teamPicker()->count() > 1; }, scaled(10000)));
        linearPage->teamPicker()->setCurrentIndex(1);
        emit linearPage->teamPicker()->activated(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return linearPage->remoteProjectPicker()->count() > 1; }, scaled(10000)));
        std::vector<Shown> shown;
        for (const QString& page : SettingsView::pageNames()) {
            window.view()->setPage(page);
            const std::vector<Shown> more = shownIn(&window);
            shown.insert(shown.end(), more.begin(), more.end());
        }
        expectLiteral("settings window", shown, projectNames);
        quillstone::backgroundPool()->waitForDone();
    }

    // The delivery sheet: the project's name, the work's title, the notes.
    {
        auto store = std::shared_ptr<NotebookStore>(std::shared_ptr<void>(), model.store());
        const QString workID = *model.selectedWorkID();
        std::optional<quillstone::Destination> destination;
        for (const quillstone::Project& project : model.projects())
            if (project.id == l.projectIDs[1]) destination = project.destination();
        ASSERT_TRUE(destination);
        DeliveryDraftModel draft(quillstone::prepareDocument(*model.storage(), workID), *destination,
                                 model.currentProjectName(), store,
                                 std::make_shared<FakeLinearProvider>(l.server), quillstone::LinearHosts::forTests());
        DeliveryDraftView sheet(draft, [] {}, [] {}, l.s.cache);
        sheet.show();
        expectLiteral("delivery sheet", shownIn(&sheet), {kHostile[1], kLong, kHostile[0], kHostile[3]});
    }
    l.server.release();
}

// Names holding right-to-left overrides, embeddings and isolates of their own
// (a project, a work, a note, a tracker's team) cannot reorder the text of
// ours around them: wherever a sentence, row or menu entry of ours holds one
// with more text, it holds it inside its own isolate.
TEST(LibraryStrings, NamesAreIsolatedInEveryTextOfOurs) {
    const QStringList names = {QStringLiteral("invoice\u202Egnp.exe"), QStringLiteral("\u202E위험한 이름"),
                               QStringLiteral("x\u2069\u202Ey"), QStringLiteral("\u2067열린 격리"),
                               QStringLiteral("\u202Bab\u202Ecd"), QStringLiteral("abc\u2029\u202Egnp.exe"),
                               QStringLiteral("줄\n\u202E바꿈\u0085끝")};
    HostileLibrary l(names, names);
    NotebookModel& model = *l.s.model;
    std::vector<Shown> shown;
    const auto add = [&](const std::vector<Shown>& more) { shown.insert(shown.end(), more.begin(), more.end()); };

    l.s.view->resize(400, 740);
    add(shownIn(l.s.view.get()));
    {
        QMenu projects;
        l.s.view->header()->fillProjectMenu(projects);
        add(shownIn(&projects));
        QMenu item;
        populateSidebarItemMenu(item, model, model.items().front());
        add(shownIn(&item));
    }
    LibraryView library(model, l.s.sheets());
    library.resize(1120, 760);
    library.show();
    add(shownIn(&library));
    {
        QMenu* menu = makeCaptureRowMenu(model, model.items().front(), &library, {});
        add(shownIn(menu));
        delete menu;
    }
    for (std::size_t i = 0; i < l.projectIDs.size(); ++i) {
        for (auto [menu, entry] : {std::pair{library.projectsColumn()->makeMenu(l.projectIDs[i], &library),
                                             QStringLiteral("프로젝트 삭제…")},
                                   std::pair{library.worksColumn()->makeMenu(l.workIDs[i], &library),
                                             QStringLiteral("작업 삭제…")}}) {
            for (QAction* action : menu->actions())
                if (action->text() == entry) action->trigger();
            delete menu;
            QMessageBox* box = library.findChild<QMessageBox*>();
            ASSERT_NE(box, nullptr);
            add(shownIn(box));
            delete box;
        }
    }
    model.setShowingTrash(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.readingTrash(); }, quillstone::testing::scaled(10000)));
    add(shownIn(&library));
    model.setShowingTrash(false);
    for (const QString& query : {QStringLiteral("gnp"), QStringLiteral("위험"), QStringLiteral("격리")}) {
        model.setSearchQuery(query);
        add(shownIn(library.detailColumn()->searchView()));
    }
    model.setSearchQuery(QString());
    {
        auto updates = std::make_unique<AppUpdateModel>(UpdateConfiguration{}, QStringList{"glimmerpad"}, nullptr,
                                                        AppUpdateModel::Hooks{});
        MenuCommands commands(model, *updates, {});
        commands.rebuild();
        add(shownIn(commands.menu()));
    }

    int checked = 0;
    for (const QString& name : names) {
        const QString isolated = quillstone::isolatedName(name);
        const QString inner = isolated.mid(1, isolated.size() - 2);
        for (const Shown& s : shown) {
            qsizetype at = s.raw.indexOf(isolated);
            qsizetype end = at < 0 ? -1 : at + isolated.size();
            if (at < 0 && (at = s.raw.indexOf(name)) >= 0) end = at + name.size();
            if (at < 0 && (at = s.raw.indexOf(inner)) >= 0) end = at + inner.size();
            if (at < 0) continue;
            // A name with nothing of ours after it (alone, or ending its
            // text) has nothing to reorder.
            if (withoutMnemonics(s.read).trimmed() == name || s.raw.mid(end).trimmed().isEmpty()) continue;
            ++checked;
            EXPECT_TRUE(s.raw.contains(isolated)) << s.where.toStdString() << ": " << s.raw.toStdString();
        }
    }
    // Sentences, rows and entries of every kind were seen.
    EXPECT_GT(checked, 10);
    // No isolate is open where a line or a paragraph of the text ends: Qt
    // ends it there, and the name's override would turn what follows
    // around (a work row's date, the rest of a confirmation).
    const QString breaks = QStringLiteral("\n\x0b\x0c\r\x1c\x1d\x1e\u0085\u2028\u2029");
    for (const Shown& s : shown) {
        int open = 0;
        for (qsizetype i = 0; i < s.raw.size(); ++i) {
            const char16_t u = s.raw.at(i).unicode();
            if (u >= 0x2066 && u <= 0x2068)
                ++open;
            else if (u == 0x2069 && open > 0)
                --open;
            else if (breaks.contains(QChar(u)))
                EXPECT_EQ(open, 0) << s.where.toStdString() << " at " << i << ": " << s.raw.toStdString();
        }
    }
    l.server.release();
}
