/*
 * Connects accounts with a key, maps a local project to a remote team and project, and lists the
 * mappings already made, all through a LinearSettingsModel. User actions mostly call the model,
 * and its changed() returns to refresh(), which refills the pickers and sets what is visible and
 * enabled. The view itself keeps only whether the key entry is open, whether a connect is pending,
 * and which connection was last drawn. The rows of existing mappings are built once by
 * refreshMapped(), from the project list given at construction; refresh() then writes their texts.
 */
#include "views/settings/linear_connection_settings_view.h"

#include "model/delivery/linear_settings_model.h"
#include "util/text.h"
#include "views/common/form_section.h"
#include "views/common/text_styles.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimmerpad {

using quillstone::DeliveryPolicy;

namespace {

const QString kChoose = QStringLiteral("선택");

QWidget* labelled(const QString& title, QWidget* field) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QLabel* label = makeText(title, TextStyle::body);
    label->setWordWrap(false);
    // A common minimum width lines the fields up in a column as long as the titles fit in it.
    label->setMinimumWidth(110);
    layout->addWidget(label);
    layout->addWidget(field, 1);
    field->setAccessibleName(title);
    return row;
}

// Fills a picker with "선택" (the empty value) and the given choices, and
// shows `selected` (the empty value when none or not among them).
void fill(QComboBox* picker, const QList<QPair<QString, QString>>& choices, const std::optional<QString>& selected) {
    picker->clear();
    picker->addItem(kChoose, QString());
    for (const auto& [label, value] : choices) picker->addItem(label, value);
    // A value that is no longer offered, such as an account that has been disabled, gives -1; the
    // picker then falls back to entry 0 instead of going blank.
    const int index = picker->findData(selected.value_or(QString()));
    picker->setCurrentIndex(index < 0 ? 0 : index);
}

// The list is built on the first call and shared afterwards, so returning a reference is enough.
const QList<QPair<QString, DeliveryPolicy>>& policies() {
    static const QList<QPair<QString, DeliveryPolicy>> list{
        {QStringLiteral("수동으로 보내기"), DeliveryPolicy::manual},
        {QStringLiteral("항목 완료 시 자동"), DeliveryPolicy::onFinalization},
        {QStringLiteral("캡처 저장 즉시 · 메모 없이"), DeliveryPolicy::immediately},
    };
    return list;
}

}  // namespace

LinearConnectionSettingsView::LinearConnectionSettingsView(LinearSettingsModel& settings,
                                                           std::vector<quillstone::Project> localProjects,
                                                           QWidget* parent)
    : QWidget(parent), settings_(settings), localProjectList_(std::move(localProjects)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    section_ = new FormSection(QStringLiteral("Linear 연결"), this);
    layout->addWidget(section_);
    layout->addStretch(1);

    // Key entry.
    keyEntry_ = new QWidget;
    auto* keyLayout = new QVBoxLayout(keyEntry_);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(6);
    keyField_ = new QLineEdit;
    // The key is masked on screen, and the hints ask input methods not to predict from it or store
    // it.
    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    keyLayout->addWidget(labelled(QStringLiteral("개인 API 키"), keyField_));
    keyLayout->addWidget(makeText(QStringLiteral("키는 이 컴퓨터의 키링에 저장됩니다."), TextStyle::captionSecondary));
    connectButton_ = new QPushButton(QStringLiteral("계정 확인하고 연결"));
    auto* connectLine = new QHBoxLayout;
    connectLine->addStretch(1);
    connectLine->addWidget(connectButton_);
    keyLayout->addLayout(connectLine);
    section_->addRow(keyEntry_);
    // Each keystroke runs refresh(), because the connect button is enabled only for a key that is
    // not blank.
    QObject::connect(keyField_, &QLineEdit::textChanged, this, [this] { refresh(); });
    QObject::connect(connectButton_, &QPushButton::clicked, this, [this] { startConnect(); });

    // Connected accounts.
    connected_ = new QWidget;
    auto* rows = new QVBoxLayout(connected_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    accounts_ = new QComboBox;
    rows->addWidget(labelled(QStringLiteral("조직·계정"), accounts_));
    reauthenticateButton_ = new QPushButton(QStringLiteral("계정 추가·다시 인증"));
    disconnectButton_ = new QPushButton(QStringLiteral("연결 해제"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(reauthenticateButton_, 0, Qt::AlignVCenter);
    buttons->addWidget(disconnectButton_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    localProjects_ = new QComboBox;
    rows->addWidget(labelled(QStringLiteral("캡처 프로젝트"), localProjects_));
    teams_ = new QComboBox;
    rows->addWidget(labelled(QStringLiteral("Linear 팀"), teams_));
    remoteProjects_ = new QComboBox;
    rows->addWidget(labelled(QStringLiteral("Linear 프로젝트"), remoteProjects_));
    policy_ = new QComboBox;
    // The policies are fixed, so this picker is filled once here; the other four are refilled on
    // each refresh(). The enum value is stored as an int and cast back when the user chooses.
    for (const auto& [label, value] : policies()) policy_->addItem(label, static_cast<int>(value));
    rows->addWidget(labelled(QStringLiteral("캡처별 전송"), policy_));
    immediateNote_ =
        makeText(QStringLiteral("캡처를 저장하면 메모 입력 전에 이미지가 전송됩니다."), TextStyle::captionSecondary);
    rows->addWidget(immediateNote_);
    saveButton_ = new QPushButton(QStringLiteral("프로젝트 연결 저장"));
    auto* saveLine = new QHBoxLayout;
    saveLine->addStretch(1);
    saveLine->addWidget(saveButton_);
    rows->addLayout(saveLine);
    // Stays empty until refreshMapped() adds a row for each project that has a destination.
    mapped_ = new QVBoxLayout;
    mapped_->setSpacing(4);
    rows->addLayout(mapped_);
    section_->addRow(connected_);

    progress_ = new QProgressBar;
    // With both ends at 0 the bar only shows that work is going on.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumSize(120, 8);
    section_->addRow(progress_);
    // A refusal may quote a name whole: it wraps within the page.
    error_ = makeMessageLabel(TextStyle::error);
    section_->addRow(error_);

    // activated() reports the user's choices only, never the refills below.
    QObject::connect(accounts_, &QComboBox::activated, this,
                     [this](int index) { settings_.chooseConnection(accounts_->itemData(index).toString()); });
    QObject::connect(localProjects_, &QComboBox::activated, this, [this](int index) {
        settings_.setSelectedLocalProjectID(localProjects_->itemData(index).toString());
    });
    QObject::connect(teams_, &QComboBox::activated, this,
                     [this](int index) { settings_.chooseTeam(teams_->itemData(index).toString()); });
    QObject::connect(remoteProjects_, &QComboBox::activated, this, [this](int index) {
        settings_.setSelectedRemoteProjectID(remoteProjects_->itemData(index).toString());
    });
    QObject::connect(policy_, &QComboBox::activated, this, [this](int index) {
        settings_.setPolicy(static_cast<DeliveryPolicy>(policy_->itemData(index).toInt()));
    });
    // Opening or closing the key entry is a matter of this view alone, so the model is not told
    // and refresh() is called directly. With no connection at all the entry stays open whatever
    // this flag says.
    QObject::connect(reauthenticateButton_, &QPushButton::clicked, this, [this] {
        showingKeyEntry_ = !showingKeyEntry_;
        refresh();
    });
    QObject::connect(disconnectButton_, &QPushButton::clicked, this, [this] {
        // Uses the connection that was last drawn, so the account removed is the one the user saw
        // selected when pressing the button.
        if (drawnConnectionID_) settings_.disconnect(*drawnConnectionID_);
    });
    QObject::connect(saveButton_, &QPushButton::clicked, this, [this] { settings_.saveDestination(); });
    QObject::connect(&settings_, &LinearSettingsControlling::changed, this, [this] { refresh(); });

    // The rows must exist before the refresh() that ends the constructor: they are created with
    // empty labels, and it gives them their text.
    refreshMapped();
    // Return in the key field presses nothing, even inside a dialog.
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
    refresh();
}

void LinearConnectionSettingsView::startConnect() {
    // The field is emptied before anything is checked.
    const QString key = keyField_->text();
    keyField_->clear();
    // Must come after clear(). Emptying the field emits textChanged(), which runs refresh() at
    // once; with the flag already set and the model not yet busy, that refresh would take the
    // connect for finished and could close the key entry before it had begun.
    awaitingConnect_ = true;
    settings_.connect(key);
}

void LinearConnectionSettingsView::refresh() {
    const bool busy = settings_.isBusy();
    // The first refresh that finds the model idle after startConnect() settles the attempt.
    // Success closes the key entry; an error leaves its state as it was, so that a key can be
    // entered again. Later refreshes skip this block until the next attempt.
    if (awaitingConnect_ && !busy) {
        awaitingConnect_ = false;
        if (!settings_.error()) showingKeyEntry_ = false;
    }
    const auto& connections = settings_.connections();
    // The whole section is disabled during a request, so no second action can be started from it
    // by hand.
    section_->setEnabled(!busy);

    // Without connections there is nothing else to show, so the key entry appears even when it was
    // not asked for.
    keyEntry_->setVisible(connections.empty() || showingKeyEntry_);
    // A key made up of blanks counts as empty here, although startConnect() passes the text on
    // untrimmed.
    connectButton_->setEnabled(!keyField_->text().trimmed().isEmpty() && !busy);

    // Depends on connections of any kind, while the picker below offers enabled ones only. If the
    // only connection is disabled, this part is still shown, with "선택" as the single entry.
    connected_->setVisible(!connections.empty());
    QList<QPair<QString, QString>> accountChoices;
    for (const auto& connection : connections)
        if (connection.enabled)
            accountChoices.append({quillstone::isolatedName(connection.organizationName) + QStringLiteral(" · ") +
                                       quillstone::isolatedName(connection.userName),
                                   connection.id});
    // Refilling clears the picker and selects again, which is harmless to the model because the
    // handlers listen to activated() alone.
    fill(accounts_, accountChoices, settings_.selectedConnectionID());
    // Remembered together with the drawing of the picker, for the disconnect button to act on.
    drawnConnectionID_ = settings_.selectedConnectionID();
    disconnectButton_->setVisible(drawnConnectionID_.has_value());

    QList<QPair<QString, QString>> localChoices;
    for (const auto& project : localProjectList_) localChoices.append({project.name, project.id});
    fill(localProjects_, localChoices, settings_.selectedLocalProjectID());
    QList<QPair<QString, QString>> teamChoices;
    for (const auto& team : settings_.teams())
        teamChoices.append({quillstone::isolatedName(team.name) + QStringLiteral(" (") + quillstone::isolatedName(team.key) +
                                QStringLiteral(")"),
                            team.id});
    // The teams and projects come from the model at each refresh, so a change of account or team
    // shows its own choices as soon as the model reports them.
    fill(teams_, teamChoices, settings_.selectedTeamID());
    QList<QPair<QString, QString>> projectChoices;
    for (const auto& project : settings_.projects()) projectChoices.append({project.name, project.id});
    fill(remoteProjects_, projectChoices, settings_.selectedRemoteProjectID());
    policy_->setCurrentIndex(policy_->findData(static_cast<int>(settings_.policy())));
    // The note warns that images leave before a memo can be written, which holds for the immediate
    // policy only.
    immediateNote_->setVisible(settings_.policy() == DeliveryPolicy::immediately);
    // A destination can be saved only when local project, team and remote project are all chosen;
    // one left on "선택" keeps the button disabled.
    saveButton_->setEnabled(settings_.selectedLocalProjectID() && settings_.selectedRemoteProjectID() &&
                            settings_.selectedTeamID() && !busy);

    for (int i = 0; i < mappedLabels_.size(); ++i) {
        // The label carries the project's index in localProjectList_, because its own row number
        // can be smaller.
        const auto& project = localProjectList_[mappedLabels_[i]->property("projectIndex").toInt()];
        // A row exists only for a project that had a destination when refreshMapped() ran, and the
        // list is not altered afterwards, so the optional holds a value when it is dereferenced
        // below. Changing the list in place would break this.
        const auto destination = project.destination();
        // A mapping counts as connected only if its own connection is still present and enabled;
        // otherwise the row asks for a new sign-in, even when another account is connected.
        const bool connected = std::any_of(connections.begin(), connections.end(), [&](const auto& connection) {
            return connection.id == destination->connectionID && connection.enabled;
        });
        mappedLabels_[i]->setText(quillstone::isolatedName(project.name) + QStringLiteral(" · ") +
                                  (connected ? QStringLiteral("Linear 연결됨") : QStringLiteral("재인증 필요")));
    }

    progress_->setVisible(busy);
    error_->setVisible(settings_.error().has_value());
    error_->setMessage(settings_.error().value_or(QString()));
}

// Called once, from the constructor. It only appends, so a second call would show every row twice
// unless the old rows and both lists were cleared first.
void LinearConnectionSettingsView::refreshMapped() {
    for (int index = 0; index < static_cast<int>(localProjectList_.size()); ++index) {
        const auto& project = localProjectList_[index];
        if (!project.destination()) continue;
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        QLabel* label = makeText(QString(), TextStyle::body);
        // Projects without a destination get no row, so the two numberings drift apart: with
        // destinations on projects 0 and 2 of three, rows 0 and 1 carry the indexes 0 and 2.
        label->setProperty("projectIndex", index);
        auto* clear = new QPushButton(QStringLiteral("해제"));
        line->addWidget(label, 1);
        line->addWidget(clear);
        mapped_->addWidget(row);
        // Label and button are appended together, so one row number finds both.
        mappedLabels_.append(label);
        mappedButtons_.append(clear);
        // The handler runs long after this loop, so it keeps its own copy of the id rather than
        // the reference to the project.
        const QString id = project.id;
        clear->setAutoDefault(false);
        QObject::connect(clear, &QPushButton::clicked, this, [this, id] { settings_.clearDestination(id); });
    }
}

// Returns the texts as the last refresh() left them, in the order of the project list.
QStringList LinearConnectionSettingsView::mappedRows() const {
    QStringList texts;
    for (const QLabel* label : mappedLabels_) texts.append(label->text());
    return texts;
}

// The index counts rows, as in mappedRows(), not projects, and must be within range. It goes
// through the button's click(), so it takes the same path as the user and does nothing while the
// button is disabled.
void LinearConnectionSettingsView::clearMapped(int index) { mappedButtons_.at(index)->click(); }

}  // namespace glimmerpad
