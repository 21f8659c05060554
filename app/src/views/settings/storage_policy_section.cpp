/*
 * Shows where the library and preview cache lie, and lets the user set how long unused previews
 * are kept, inspect them, clean them up and stop a running pass. The storage section's controls
 * only pass requests to the host or its retention preferences; refresh reads the results back on a
 * change notice from either. A new day count also asks the host for a fresh inspection. The help
 * section at the end is built once from a table of fixed texts and reacts to nothing.
 */
#include "views/settings/storage_policy_section.h"

#include "model/settings/retention_preferences.h"
#include "model/settings/settings_host.h"
#include "views/common/status_text.h"
#include "views/common/text_styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimmerpad {

namespace {

// A heading, a selectable path (wrapped within the page, however long) and,
// when given, a button under them.
QWidget* folderBlock(const QString& heading, WrappedMessageLabel*& path, QPushButton* button, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(makeText(heading, TextStyle::headline, block));
    // `path` is a reference to the caller's pointer: the label made here is stored through it, so
    // that refresh can fill it in later. It must be set before the first refresh.
    path = makeMessageLabel(TextStyle::path, block);
    layout->addWidget(path);
    // Aligned left, the button keeps its natural width instead of stretching across the block.
    if (button) layout->addWidget(button, 0, Qt::AlignLeft);
    return block;
}

// Sizes use powers of 1000 and one decimal, in Korean format whatever the system's language:
// 1,500,000 bytes come out as 1.5 MB.
QString fileSize(std::int64_t bytes) {
    return QLocale(QLocale::Korean).formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

}  // namespace

// Shows what is still left to clean, by taking what the same report counts as removed from what it
// counted as eligible. With 12 eligible files and 5 removed the line says 7; with 3,000,000 and
// 1,000,000 bytes it says 2.0 MB. The floor of 0 keeps a larger removed count from showing as a
// negative number.
QString StoragePolicySection::eligibleLine(const quillstone::PreviewRetentionReport& report) {
    const int files = std::max(0, report.eligibleFiles - report.removedFiles);
    const std::int64_t bytes = std::max<std::int64_t>(0, report.eligibleBytes - report.removedBytes);
    return QStringLiteral("정리 가능 %1개 · %2").arg(files).arg(fileSize(bytes));
}

QString StoragePolicySection::keptLine(const quillstone::PreviewRetentionReport& report) {
    // Each arg call fills the lowest marker still open, so the calls must stay in the order
    // protected, recent, unrecognized.
    return QStringLiteral("보호 중 %1개 · 최근 사용 %2개 · 이전 형식·확인 불가 %3개")
        .arg(report.protectedFiles)
        .arg(report.recentFiles)
        .arg(report.unrecognizedEntries);
}

// shownDays_ starts at the stored day count, so only a later change counts as new. Opening the
// section does not itself ask for an inspection.
StoragePolicySection::StoragePolicySection(SettingsHost& host, QWidget* parent)
    : FormSection(QStringLiteral("보관 정책"), parent), host_(host), shownDays_(host.retentionPreferences().unusedDays()) {
    addRow(makeText(QStringLiteral("원본·메모·휴지통 자료는 기간이 지나도 자동으로 삭제하지 않습니다. 아래 정리는 다시 "
                                   "만들 수 있는 미리보기에만 적용됩니다."),
                    TextStyle::secondary));

    auto* locations = new DisclosureGroup(QStringLiteral("저장 위치와 파일 수명"));
    auto* revealLibrary = new QPushButton(QStringLiteral("보관함 폴더를 파일 관리자에서 보기"));
    connect(revealLibrary, &QPushButton::clicked, this, [this] { host_.revealLibraryDirectory(); });
    // folderBlock places the button and sets libraryPath_; the path's text comes with the refresh
    // at the end of the constructor.
    libraryBlock_ = folderBlock(QStringLiteral("현재 보관함"), libraryPath_, revealLibrary, locations);
    cacheBlock_ = folderBlock(QStringLiteral("미리보기 캐시"), cachePath_, nullptr, locations);
    locations->content()->addWidget(libraryBlock_);
    locations->content()->addWidget(cacheBlock_);
    locations->content()->addWidget(
        makeText(QStringLiteral("원본·추가한 이미지·중단된 저장·따로 보존한 파일과 전송 기록은 캐시 정리 대상이 "
                                "아닙니다. 작성 중인 작업·현재 작업·고정 이미지·전송 기록이 참조하는 캐시도 남깁니다."),
                 TextStyle::calloutSecondary));
    locations->content()->addWidget(
        makeText(QStringLiteral("공유 폴더·문서·백업은 직접 고른 위치에 계속 남습니다. 파일 참조를 쓰는 동안에는 "
                                "이동하거나 삭제하지 마세요. 백업에는 가리기 전 원본과 개인 메모도 들어 있습니다."),
                 TextStyle::calloutSecondary));
    addRow(locations);

    // This reference serves the constructor alone; the handlers ask the host for its preferences
    // each time they run.
    RetentionPreferences& preferences = host_.retentionPreferences();
    automatic_ = new QCheckBox(QStringLiteral("미리보기 자동 정리"));
    // Uses `clicked` and not `toggled`, because refresh calls setChecked and `toggled` would then
    // write the value back as if the user had chosen it.
    connect(automatic_, &QCheckBox::clicked, this, [this](bool on) { host_.retentionPreferences().setAutomaticCleanup(on); });
    addRow(automatic_);

    days_ = new QComboBox;
    // The number of days is stored as the item's data and the text is for display only. The
    // handler below reads the data, and refresh finds the item by it, so the choices may change
    // order freely.
    for (const int days : RetentionPreferences::dayChoices()) days_->addItem(QStringLiteral("%1일").arg(days), days);
    days_->setAccessibleName(QStringLiteral("사용하지 않은 기간"));
    connect(days_, &QComboBox::activated, this,
            [this](int index) { host_.retentionPreferences().setUnusedDays(days_->itemData(index).toInt()); });
    addLine({makeText(QStringLiteral("사용하지 않은 기간"), TextStyle::body), days_}, true);

    addRow(makeText(QStringLiteral("자동 정리는 기본 꺼짐입니다. 켜면 앱을 열거나 보관함을 바꿀 때 적용합니다. 원본이 "
                                   "손상됐거나 소속을 확인할 수 없는 옛 캐시는 남깁니다."),
                    TextStyle::captionSecondary));

    inspect_ = new QPushButton(QStringLiteral("정리 대상 확인"));
    clean_ = new QPushButton(QStringLiteral("오래된 미리보기 정리"));
    working_ = new QProgressBar;
    // An empty range turns the bar into a busy indicator, as no share of the work done is shown.
    working_->setRange(0, 0);
    working_->setTextVisible(false);
    working_->setFixedSize(48, 10);
    working_->setAccessibleName(QStringLiteral("미리보기 보관 처리 중"));
    stop_ = new QPushButton(QStringLiteral("중단"));
    // These three handlers only start or stop work. The report, the message and the busy state
    // appear when the host's change notice brings refresh.
    connect(inspect_, &QPushButton::clicked, this, [this] { host_.refreshPreviewRetention(); });
    connect(clean_, &QPushButton::clicked, this, [this] { host_.cleanOldPreviews(); });
    connect(stop_, &QPushButton::clicked, this, [this] { host_.cancelPreviewMaintenance(); });
    addLine({inspect_, clean_, working_, stop_});

    eligible_ = makeText(QString(), TextStyle::callout);
    kept_ = makeText(QString(), TextStyle::captionSecondary);
    // What was done or refused may name a folder whole: it wraps within the page.
    message_ = makeMessageLabel(TextStyle::callout);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_ = makeMessageLabel(TextStyle::error);
    // A loop over a braced list needs one element type, so the two wrapped labels are cast to
    // their base class. The order here is the order on the page.
    for (QLabel* line : {eligible_, kept_, static_cast<QLabel*>(message_), static_cast<QLabel*>(error_)}) addRow(line);

    auto* staging = new DisclosureGroup(QStringLiteral("문서 저장 중 임시 파일"));
    auto* revealDocuments = new QPushButton(QStringLiteral("문서 저장 폴더를 파일 관리자에서 보기"));
    connect(revealDocuments, &QPushButton::clicked, this, [this] { host_.revealDocumentExportDirectory(); });
    documentBlock_ =
        folderBlock(QStringLiteral("이번 실행에서 최근 문서를 저장한 위치"), documentPath_, revealDocuments, staging);
    staging->content()->addWidget(documentBlock_);
    staging->content()->addWidget(makeText(
        QStringLiteral("문서·공유 이미지·백업을 저장할 때 선택한 위치의 상위 폴더에 숨김 임시 폴더를 만듭니다. 정상 "
                       "완료·취소·실패 때 해당 작업의 임시 폴더 정리를 시도합니다. 강제 종료되거나 파일 권한 문제가 "
                       "있으면 남을 수 있습니다."),
        TextStyle::body));
    // The folder prefixes in this text are plain words, not taken from the code that makes the
    // folders, so a change of prefix has to be repeated here.
    staging->content()->addWidget(makeText(
        QStringLiteral("앱은 내보낸 위치를 자동으로 뒤져 삭제하지 않습니다. 임시 폴더 이름은 문서 .glimmerpad-…, "
                       "공유 이미지 .capture-shared-…, 저장 복구 .capture-recovery-…, 백업 .capture-backup-…입니다. "
                       "저장 작업이 끝난 뒤 필요한 결과가 있는지 확인하고 파일 관리자에서 정리하세요. 보관함 안의 "
                       "원본·pending·quarantine 폴더는 이 임시 출력 폴더와 다릅니다."),
        TextStyle::calloutSecondary));
    addRow(staging);

    connect(&host_, &SettingsHost::changed, this, &StoragePolicySection::refresh);
    connect(&preferences, &RetentionPreferences::changed, this, [this] {
        // A new day count inspects again so that the report follows it.
        const int days = host_.retentionPreferences().unusedDays();
        // Tells a new day count from other changes of the preferences. Going from 30 to 60 days
        // redraws and inspects again; switching automatic cleanup only redraws.
        const bool daysChanged = days != shownDays_;
        // Stored before the calls below, so that a further notice raised during them does not
        // count the same change twice.
        shownDays_ = days;
        refresh();
        if (daysChanged) host_.refreshPreviewRetention();
    });
    refresh();
}

// Reads everything again and keeps nothing between calls, so it may run at any time after the
// constructor has made the widgets. A value the host does not have hides its block or line.
void StoragePolicySection::refresh() {
    const std::optional<QString> library = host_.libraryDirectory();
    libraryBlock_->setVisible(library.has_value());
    // The text is emptied as well as hidden, so no path from an earlier library stays in the
    // label.
    libraryPath_->setMessage(library.value_or(QString()));
    const std::optional<QString> cache = host_.previewCacheDirectory();
    cacheBlock_->setVisible(cache.has_value());
    cachePath_->setMessage(cache.value_or(QString()));

    const RetentionPreferences& preferences = host_.retentionPreferences();
    automatic_->setChecked(preferences.automaticCleanup());
    // findData gives -1 for a day count that is not among the choices, and the box then shows no
    // selection rather than a wrong one.
    days_->setCurrentIndex(days_->findData(preferences.unusedDays()));
    const bool maintaining = host_.isMaintainingPreviews();
    // The day count is locked during a pass, so the user cannot start a new inspection through it
    // while one is running.
    days_->setEnabled(!maintaining);
    // Inspecting and cleaning follow the host's canManageBackup, not `maintaining`, which governs
    // the day box, the busy bar and the stop button.
    inspect_->setEnabled(host_.canManageBackup());
    clean_->setEnabled(host_.canManageBackup());
    working_->setVisible(maintaining);
    stop_->setVisible(maintaining);

    const std::optional<quillstone::PreviewRetentionReport> report = host_.previewRetentionReport();
    eligible_->setVisible(report.has_value());
    kept_->setVisible(report.has_value());
    // Without a report the two lines are hidden above and their old text is left alone.
    if (report) {
        eligible_->setText(eligibleLine(*report));
        kept_->setText(keptLine(*report));
    }
    const std::optional<QString> message = host_.retentionMessage();
    message_->setVisible(message.has_value());
    message_->setMessage(message.value_or(QString()));
    // The error is independent of the message, so both lines can show at once.
    const std::optional<QString> error = host_.retentionError();
    error_->setVisible(error.has_value());
    error_->setMessage(error.value_or(QString()));

    // The block stays hidden until the host can name a folder that a document was exported to.
    const std::optional<QString> documents = host_.lastDocumentExportParent();
    documentBlock_->setVisible(documents.has_value());
    documentPath_->setMessage(documents.value_or(QString()));
}

CaptureHelpSection::CaptureHelpSection(QWidget* parent) : FormSection(QStringLiteral("사용법"), parent) {
    // Each entry is a heading with its paragraphs, and a new topic needs only a new entry. The
    // texts quote labels such as ‘다음 캡처’ and ‘결과 확인’, so renaming those in the interface means
    // changing them here. One paragraph points to the shortcut settings "above", which ties this
    // section to a place below them.
    const std::vector<std::pair<QString, QStringList>> groups = {
        {QStringLiteral("캡처와 메모를 쌓기"),
         {QStringLiteral("프로젝트와 작업을 먼저 고른 뒤 캡처합니다. 메모를 먼저 적었다면 ‘이 메모에 캡처’를 "
                         "누르세요. 선택을 취소해도 메모는 남습니다. ‘다음 캡처’는 현재 항목을 완료하고 같은 작업에 "
                         "이어 쌓습니다."),
          QStringLiteral("통합 캡처는 Space로 영역·창·전체 화면을 전환하고 Tab으로 화면을 바꿉니다. 창은 방향키로 "
                         "고르고 Enter로 촬영할 수 있습니다. Esc는 취소입니다. 연속 캡처를 켜면 캡처 뒤 원래 앱의 "
                         "입력을 유지합니다."),
          QStringLiteral("기본 단축키는 위 설정에서 바꿀 수 있습니다. 프로젝트별 단축키는 해당 프로젝트로 전환한 뒤 "
                         "캡처를 시작합니다.")}},
        {QStringLiteral("문서·에이전트로 전달하기"),
         {QStringLiteral("보관함의 ‘전달’ 또는 빠른창의 ‘저장·전달’에서 문서·에이전트 전달 안내를 여세요. 이미지와 "
                         "설명을 복사하거나 공유 파일로 저장할 수 있습니다. LibreOffice Writer·Codex의 여러 이미지 한 "
                         "번 붙여넣기는 아직 확인 전입니다."),
          QStringLiteral("폴더 참조는 이미지 첨부와 다릅니다. 에이전트가 읽을 수 있는 폴더에 저장한 뒤 참조 "
                         "프롬프트를 별도로 복사하세요. 가린 이미지의 설명은 공유 전에 검토해야 합니다.")}},
        {QStringLiteral("Linear 연결과 전송 결과"),
         {QStringLiteral("로컬 캡처·메모에는 Linear 연결이 필요 없습니다. 연결 설정에서 계정·팀·프로젝트를 고르고 "
                         "자동 전송을 켠 프로젝트에만 적용합니다. 직접 만든 이슈·댓글의 결과는 전송 상태에서 확인할 수 "
                         "있습니다."),
          QStringLiteral("결과를 확인하지 못한 전송은 새 이슈를 무조건 만들지 않습니다. ‘결과 확인’에서 원격 결과를 "
                         "확인하세요. 로컬 휴지통 삭제는 Linear 이슈 삭제가 아닙니다. 백업에서 복원된 전송은 확인 "
                         "전까지 멈춥니다.")}},
        {QStringLiteral("권한·저장 실패·복구"),
         {QStringLiteral("화면 캡처에는 X11 세션이 필요합니다. Wayland 세션이라면 X11(Xorg) 세션으로 다시 로그인한 "
                         "뒤 시도하세요. X11 세션이 아니어도 이미지 파일 추가와 메모를 사용할 수 있습니다."),
          QStringLiteral("촬영 후 저장에 실패하면 복구창에서 다시 저장하거나 원본 PNG를 다른 곳에 보관하세요. 처리 "
                         "전에는 다음 캡처와 정상 종료를 막습니다. 앱을 강제로 종료하면 아직 저장하지 못한 이미지는 "
                         "잃을 수 있습니다."),
          QStringLiteral("저장된 파일이 손상되거나 없어졌다면 ‘보관함 파일 점검·복구’를 사용하세요. 백업은 현재 "
                         "보관함을 덮어쓰지 않고 별도 보관함으로 복원합니다.")}},
        {QStringLiteral("지원 범위와 업데이트"),
         {QStringLiteral("개인용 Linux(X11) 데스크톱 앱입니다. 전체 접근성 검수는 아직 끝나지 않았습니다. 스크롤 "
                         "캡처는 직접 스크롤한 같은 영역의 이미지를 이어 붙이는 실험 기능이며 모든 앱의 성공을 보장하지 "
                         "않습니다."),
          QStringLiteral("현재 자동 업데이트는 없습니다. 앱을 교체하기 전 보관함 백업을 만든 뒤 정상 종료하세요.")}},
    };
    // Makes one collapsible group for each entry, in table order, with a separate label for each
    // paragraph so that the group's layout spaces them.
    for (const auto& [title, paragraphs] : groups) {
        auto* group = new DisclosureGroup(title);
        for (const QString& paragraph : paragraphs) group->content()->addWidget(makeText(paragraph, TextStyle::body));
        addRow(group);
    }
}

}  // namespace glimmerpad
