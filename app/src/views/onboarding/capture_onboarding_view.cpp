/*
 * Builds the first-use guide as two parallel stacks, one of scrolling pages and one of footers,
 * and keeps both on the step held by the onboarding model. Buttons do not switch pages themselves:
 * they call the model or the preferences, whose change signals lead to refresh(), which reads the
 * whole state again and updates the widgets. Leaving the guide goes through start(), which asks
 * the model to finish before it runs one of the host's actions. The pages and footers must all be
 * built before the first refresh, since it touches widgets from both.
 */
#include "views/onboarding/capture_onboarding_view.h"

#include "model/settings/capture_preferences.h"
#include "model/settings/onboarding_model.h"
#include "views/common/limited_label.h"
#include "views/common/text_styles.h"
#include "views/onboarding/onboarding_widgets.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace glimmerpad {

namespace {

using Step = OnboardingModel::Step;

// Starts without margins because the pages and footers get theirs from the view's outer layout. A
// card that needs inner padding sets its own margins on the returned layout afterwards.
QVBoxLayout* column(QWidget* widget, int spacing = 14) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A page's leading column inside a vertical scroll area.
QWidget* scrolling(QWidget* page) {
    auto* scroll = new QScrollArea;
    // Lets the page follow the width of the scroll area, so that text wraps to the panel. With
    // horizontal scrolling turned off below, a page of fixed width could be cut off with no way to
    // reach the rest.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    return scroll;
}

QLabel* small(const QString& text) { return makeText(text, TextStyle::captionSecondary); }

// A numbered example on its own card: number, title over subtitle, a picture glyph.
QWidget* example(const QString& number, const QString& title, const QString& subtitle) {
    QWidget* card = makeCard();
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);
    QLabel* badge = makeText(number, TextStyle::caption);
    badge->setAlignment(Qt::AlignCenter);
    // A square of 20 pixels with a corner radius of 10 is drawn as a circle.
    badge->setFixedSize(20, 20);
    badge->setStyleSheet(QStringLiteral("background: rgba(70, 120, 220, 45); border-radius: 10px;"));
    row->addWidget(badge, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(makeText(title, TextStyle::headline));
    texts->addWidget(makeText(subtitle, TextStyle::captionSecondary));
    // The texts take all the spare width, which pushes the picture glyph to the card's trailing
    // edge.
    row->addLayout(texts, 1);
    row->addWidget(makeGlyph(QStringLiteral("▣"), 16), 0, Qt::AlignVCenter);
    return card;
}

// A top-aligned numbered instruction: the number dimmed, then wrapping text.
QWidget* instruction(const QString& number, const QString& text) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(makeText(number, TextStyle::secondary), 0, Qt::AlignTop);
    layout->addWidget(makeText(text, TextStyle::body), 1, Qt::AlignTop);
    return row;
}

// A glyph beside wrapping text, centred on its height, where instruction() keeps its number level
// with the first line.
QWidget* tip(const QString& glyph, const QString& text) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(makeGlyph(glyph, 14), 0, Qt::AlignVCenter);
    layout->addWidget(makeText(text, TextStyle::body), 1);
    return row;
}

}  // namespace

// Both models are held by reference and must outlive the view. The order matters: pages, then
// footers, then the connections, and refresh() last, because it uses labels and buttons that the
// page and footer builders create.
CaptureOnboardingView::CaptureOnboardingView(OnboardingModel& onboarding, CapturePreferences& preferences,
                                             Actions actions, QWidget* parent)
    : QWidget(parent), onboarding_(onboarding), preferences_(preferences), actions_(std::move(actions)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 16);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(makeGlyph(QStringLiteral("▤"), 15));
    header->addWidget(makeText(QStringLiteral("글리머패드"), TextStyle::headline));
    header->addStretch(1);
    counter_ = makeText(QString(), TextStyle::captionSecondary);
    // Keeps a counter such as "1 / 3" on one line however narrow the header gets.
    counter_->setWordWrap(false);
    header->addWidget(counter_);
    layout->addLayout(header);

    pages_ = new QStackedWidget;
    // The order of these pages must match the numeric values of the model's steps, because
    // refresh() uses the step as the index. The footers are added in the same order.
    pages_->addWidget(scrolling(welcomePage()));
    pages_->addWidget(scrolling(permissionPage()));
    pages_->addWidget(scrolling(readyPage()));
    layout->addWidget(pages_, 1);
    layout->addWidget(footer());

    connect(&onboarding_, &OnboardingModel::changed, this, &CaptureOnboardingView::refresh);
    connect(&preferences_, &CapturePreferences::changed, this, &CaptureOnboardingView::refresh);
    // The session can change while another application is in front, so access is checked on
    // return. The visibility test keeps a hidden guide from checking, and passing this view as the
    // context drops the connection when it is destroyed.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible()) onboarding_.refreshPermission();
    });
    refresh();
}

QWidget* CaptureOnboardingView::welcomePage() {
    auto* page = new QWidget;
    QVBoxLayout* layout = column(page);
    layout->addWidget(makeText(QStringLiteral("캡처하고, 적고.\n한 번에 전달하세요."), TextStyle::title));
    layout->addWidget(makeText(QStringLiteral("화면 옆에 열어 두고 캡처와 설명을 모으세요. 모은 순서 그대로 문서나 "
                                              "에이전트에 붙여넣을 수 있어요."),
                               TextStyle::secondary));
    auto* examples = new QWidget;
    // The name sits on the container, so assistive technology can present the example cards as one
    // illustration with a summary.
    examples->setAccessibleName(QStringLiteral("사용 예시: 캡처와 메모 두 개를 MD 체크리스트로 전달"));
    QVBoxLayout* exampleColumn = column(examples, 6);
    exampleColumn->addWidget(example(QStringLiteral("1"), QStringLiteral("문제가 보이는 화면"),
                                     QStringLiteral("캡처와 설명이 한 묶음으로")));
    exampleColumn->addWidget(example(QStringLiteral("2"), QStringLiteral("다음 화면도 이어서"),
                                     QStringLiteral("같은 작업에 차곡차곡")));
    QWidget* result = makeCard();
    auto* resultRow = new QHBoxLayout(result);
    resultRow->setContentsMargins(10, 8, 10, 8);
    resultRow->addWidget(makeGlyph(QStringLiteral("❐"), 15));
    resultRow->addWidget(makeText(QStringLiteral("MD 체크리스트로 한 번에 전달"), TextStyle::headline), 1);
    exampleColumn->addWidget(result);
    layout->addWidget(examples);
    layout->addWidget(small(QStringLiteral("Linear 연결은 나중에 설정할 수 있습니다.")));
    auto* choose = new QPushButton(QStringLiteral("캡처·문서 저장 위치 선택…"));
    // The result is not handled here: the folder label is updated when the preferences report a
    // change.
    connect(choose, &QPushButton::clicked, this, [this] { preferences_.chooseExportFolder(); });
    layout->addWidget(choose, 0, Qt::AlignLeft);
    // Kept as a member because refresh() fills it with the export folder and hides it while that
    // is empty.
    folder_ = new LimitedLabel(3);
    QFont folderFont = folder_->font();
    folderFont.setPixelSize(11);
    folder_->setFont(folderFont);
    folder_->setColor(secondaryTextColor(this));
    layout->addWidget(folder_);
    layout->addStretch(1);
    return page;
}

QWidget* CaptureOnboardingView::permissionPage() {
    auto* page = new QWidget;
    QVBoxLayout* layout = column(page);
    permissionGlyph_ = makeGlyph(QStringLiteral("▣"), 30);
    layout->addWidget(permissionGlyph_);
    layout->addWidget(makeText(QStringLiteral("캡처할 수 있는지\n먼저 확인할게요."), TextStyle::title));
    layout->addWidget(makeText(
        QStringLiteral("화면 캡처에는 X11 세션이 필요합니다. 캡처는 직접 선택한 화면에만 사용합니다."),
        TextStyle::secondary));
    QWidget* card = makeCard();
    QVBoxLayout* steps = column(card, 8);
    steps->setContentsMargins(12, 10, 12, 10);
    steps->addWidget(instruction(QStringLiteral("1"), QStringLiteral("캡처 가능 여부 확인을 누르세요.")));
    steps->addWidget(instruction(QStringLiteral("2"), QStringLiteral("Wayland 세션이면 X11(Xorg) 세션으로 다시 로그인하세요.")));
    steps->addWidget(instruction(QStringLiteral("3"), QStringLiteral("X11 세션에서 앱을 다시 여세요.")));
    // The whole card is remembered, so refresh() can swap all three instructions for the session
    // guide with a single call.
    permissionSteps_ = card;
    layout->addWidget(card);
    hint_ = small(QStringLiteral("X11 세션에서 앱을 열면 상태를 확인합니다. X11 세션인데도 인식되지 않으면 앱을 "
                                 "종료하고 다시 열어 주세요."));
    layout->addWidget(hint_);
    guide_ = makeText(OnboardingModel::kSessionGuide, TextStyle::secondary);
    guide_->setObjectName(QStringLiteral("sessionGuide"));
    layout->addWidget(guide_);
    // Starts empty. refresh() shows it only while the model holds a settings error.
    error_ = makeText(QString(), TextStyle::error);
    layout->addWidget(error_);
    layout->addStretch(1);
    return page;
}

QWidget* CaptureOnboardingView::readyPage() {
    auto* page = new QWidget;
    QVBoxLayout* layout = column(page);
    layout->addWidget(makeGlyph(QStringLiteral("✔"), 30, QStringLiteral("#2e9b49")));
    layout->addWidget(makeText(QStringLiteral("이제 화면을\n모아 보세요."), TextStyle::title));
    layout->addWidget(makeText(QStringLiteral("캡처할 영역을 고르면 이미지가 여기 쌓입니다. 바로 아래에 설명을 적으면 "
                                              "자동으로 저장돼요."),
                               TextStyle::secondary));
    QWidget* card = makeCard();
    QVBoxLayout* tips = column(card, 8);
    tips->setContentsMargins(12, 10, 12, 10);
    tips->addWidget(tip(QStringLiteral("◉"), QStringLiteral("캡처 추가로 다음 화면 이어 담기")));
    tips->addWidget(tip(QStringLiteral("☰"), QStringLiteral("MD로 전달하거나 Linear 이슈 만들기")));
    tips->addWidget(tip(QStringLiteral("✓"), QStringLiteral("저장하고 닫기로 작업 마치기")));
    layout->addWidget(card);
    reopenHint_ = small(QString());
    layout->addWidget(reopenHint_);
    // Gives the hint its text before the host has said whether there is a tray. It has to come
    // after reopenHint_ is created, since the setter writes to that label.
    setTrayAvailable(true);
    layout->addStretch(1);
    return page;
}

// May be called again whenever the tray comes or goes, because it only replaces the text. It needs
// the ready page to exist, which holds once the constructor has returned.
void CaptureOnboardingView::setTrayAvailable(bool available) {
    reopenHint_->setText(available ? QStringLiteral("다시 열 때는 트레이의 글리머패드를 누르거나 앱을 다시 실행하세요. "
                                                    "단축키는 설정에서 확인하고 바꿀 수 있습니다.")
                                   : QStringLiteral("명령은 사이드바 위쪽의 ‘메뉴’에 있습니다. 다시 열 때는 앱을 다시 "
                                                    "실행하세요. 단축키는 설정에서 확인하고 바꿀 수 있습니다."));
}

// Builds one footer for each page, in page order, and returns the stack for the constructor to
// place below the pages. The primary buttons and the containers that refresh() changes are kept as
// members, while the others are needed only for their connections.
QWidget* CaptureOnboardingView::footer() {
    footers_ = new QStackedWidget;

    auto* welcome = new QWidget;
    QVBoxLayout* welcomeColumn = column(welcome, 8);
    QPushButton* begin = makePrimaryButton(QStringLiteral("시작하기"));
    connect(begin, &QPushButton::clicked, this, [this] { onboarding_.begin(); });
    welcomeColumn->addWidget(begin);
    QLabel* local = small(QStringLiteral("계정 없이, 이 컴퓨터에 저장됩니다."));
    local->setAlignment(Qt::AlignHCenter);
    welcomeColumn->addWidget(local);
    footers_->addWidget(welcome);

    auto* permission = new QWidget;
    QVBoxLayout* permissionColumn = column(permission, 4);
    request_ = makePrimaryButton(QStringLiteral("캡처 가능 여부 확인"));
    connect(request_, &QPushButton::clicked, this, [this] { onboarding_.requestScreenAccess(); });
    permissionColumn->addWidget(request_);
    // These three buttons share one container so that refresh() can exchange them as a group with
    // the single request button. One of the two is visible at a time, depending on whether access
    // has been requested.
    requestedButtons_ = new QWidget;
    QVBoxLayout* requested = column(requestedButtons_, 4);
    settings_ = makePrimaryButton(QStringLiteral("X11 세션 안내"));
    connect(settings_, &QPushButton::clicked, this, [this] { onboarding_.showScreenSettings(); });
    requested->addWidget(settings_);
    QPushButton* recheck = makePlainButton(QStringLiteral("캡처 가능 여부 다시 확인"));
    connect(recheck, &QPushButton::clicked, this, [this] { onboarding_.refreshPermission(); });
    requested->addWidget(recheck, 0, Qt::AlignHCenter);
    QPushButton* notRecognised = makePlainButton(QStringLiteral("X11 세션인데 인식되지 않나요?"));
    connect(notRecognised, &QPushButton::clicked, this, &CaptureOnboardingView::confirmReconnect);
    requested->addWidget(notRecognised, 0, Qt::AlignHCenter);
    permissionColumn->addWidget(requestedButtons_);
    QPushButton* notesFirst = makePlainButton(QStringLiteral("지금은 메모부터 시작"), true);
    // Leaves the guide from the middle page without a capture, so someone who cannot capture yet
    // can still begin with notes.
    connect(notesFirst, &QPushButton::clicked, this, [this] { start(false); });
    permissionColumn->addWidget(notesFirst, 0, Qt::AlignHCenter);
    footers_->addWidget(permission);

    auto* ready = new QWidget;
    QVBoxLayout* readyColumn = column(ready, 4);
    QPushButton* capture = makePrimaryButton(QStringLiteral("첫 캡처 하기"));
    connect(capture, &QPushButton::clicked, this, [this] { start(true); });
    readyColumn->addWidget(capture);
    QPushButton* notes = makePlainButton(QStringLiteral("메모부터 시작"), true);
    connect(notes, &QPushButton::clicked, this, [this] { start(false); });
    readyColumn->addWidget(notes, 0, Qt::AlignHCenter);
    footers_->addWidget(ready);
    return footers_;
}

// Derives everything shown from the two models and keeps no state of its own, so it can run after
// any change, in any order, and more than once.
void CaptureOnboardingView::refresh() {
    // The step is used directly as a zero-based index: value 1 selects the second page and the
    // second footer, and the counter reads "2 / 3".
    const int index = int(onboarding_.step());
    pages_->setCurrentIndex(index);
    footers_->setCurrentIndex(index);
    // A stacked widget normally asks for the height of its tallest page. Fixing it to the current
    // footer keeps a short footer from reserving the room of the tallest one.
    footers_->setFixedHeight(footers_->currentWidget()->sizeHint().height());
    counter_->setText(QStringLiteral("%1 / 3").arg(index + 1));

    const QString folder = preferences_.exportFolder();
    folder_->setVisible(!folder.isEmpty());
    folder_->setText(folder);

    const bool requested = onboarding_.permissionRequested();
    hint_->setVisible(requested);
    // Independent of the request state: the model decides on its own when the session guide is
    // shown, and the steps below are always its opposite.
    guide_->setVisible(onboarding_.sessionGuideShown());
    // Once asked, the picture gives its room to the hint; the session guide
    // says in full what the steps say in short, and takes their place.
    permissionGlyph_->setVisible(!requested);
    permissionSteps_->setVisible(!onboarding_.sessionGuideShown());
    request_->setVisible(!requested);
    requestedButtons_->setVisible(requested);
    // Measured again because the lines above may have exchanged one button for three. Hidden
    // widgets do not count in a layout's size hint, so the height set earlier can belong to the
    // previous group and would cut off or pad the buttons.
    footers_->setFixedHeight(footers_->currentWidget()->sizeHint().height());
    const std::optional<QString> error = onboarding_.settingsError();
    error_->setVisible(error.has_value());
    // With no error the text is cleared as well as hidden, so an old message does not stay in the
    // label.
    error_->setText(error.value_or(QString()));
}

// Both endings of the guide pass through here. The model has the final word: when finish() returns
// false, no action runs and the guide stays where it is.
void CaptureOnboardingView::start(bool capture) {
    if (!onboarding_.finish(capture)) return;
    if (capture) {
        // Either action may be left unset by the host. Calling an empty std::function throws, so
        // each is tested first, and the guide is still finished without it.
        if (actions_.startFirstCapture) actions_.startFirstCapture();
    } else if (actions_.showQuickNote) {
        actions_.showQuickNote();
    }
}

void CaptureOnboardingView::confirmReconnect() {
    // The qualification is needed: inside the class the plain name finds this member, which takes
    // no arguments and hides the shared function of the same name.
    glimmerpad::confirmReconnect(this, QStringLiteral("디스플레이 연결을 다시 확인할까요?"), onboarding_);
}

}  // namespace glimmerpad
