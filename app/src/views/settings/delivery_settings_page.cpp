/*
 * Binds the delivery preferences to a form in both directions. Each control writes its own field
 * to CapturePreferences as the user edits, and changed() brings every control back in line through
 * refresh(). The two directions must not feed each other, which is arranged in three ways: signals
 * that report user input only, a comparison before writing from the large text fields, and a
 * comparison before setting text in a field that may be in use.
 */
#include "views/settings/delivery_settings_page.h"

#include "model/settings/capture_preferences.h"
#include "views/common/form_section.h"
#include "views/common/growing_text_edit.h"
#include "views/common/limited_label.h"
#include "views/common/text_styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimmerpad {

namespace {

// A labelled field on one line, or a label above a growing field.
QWidget* labelled(const QString& title, QWidget* field, bool above) {
    auto* row = new QWidget;
    // The cast is needed because the two branches have unrelated pointer types; with one of them
    // made a QBoxLayout pointer, the other converts to it.
    QBoxLayout* layout = above ? static_cast<QBoxLayout*>(new QVBoxLayout(row)) : new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(above ? 4 : 10);
    QLabel* label = makeText(title, TextStyle::body);
    label->setWordWrap(false);
    layout->addWidget(label);
    // The field takes the space the label leaves, across the row or below the label.
    layout->addWidget(field, 1);
    // The label is not tied to the field as its buddy, so the field carries the title itself for
    // assistive technology.
    field->setAccessibleName(title);
    return row;
}

}  // namespace

DeliverySettingsPage::DeliverySettingsPage(CapturePreferences& preferences, QWidget* parent)
    : QWidget(parent), preferences_(preferences) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* section = new FormSection(QStringLiteral("모은 캡처 전달"), this);
    layout->addWidget(section);

    format_ = new QComboBox;
    // The format is kept as an int in the item's data and cast back in the handler, so the order
    // of the list carries no meaning.
    for (const CapturePreferences::OutputFormat format : CapturePreferences::outputFormats())
        format_->addItem(CapturePreferences::title(format), int(format));
    connect(format_, &QComboBox::activated, this, [this](int index) {
        preferences_.setOutputFormat(CapturePreferences::OutputFormat(format_->itemData(index).toInt()));
    });
    section->addRow(labelled(QStringLiteral("기본 전달 형식"), format_, false));

    archive_ = new QCheckBox(QStringLiteral("전달 후 보관하고 새 목록 시작"));
    connect(archive_, &QCheckBox::clicked, this, [this](bool on) { preferences_.setArchiveAfterDelivery(on); });
    section->addRow(archive_);

    folder_ = new LimitedLabel(2);
    auto* choose = new QPushButton(QStringLiteral("저장 위치 선택…"));
    connect(choose, &QPushButton::clicked, this, [this] { preferences_.chooseExportFolder(); });
    auto* folderRow = new QWidget;
    auto* folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    // The folder's name has the stretch and the button keeps its own width.
    folderLayout->addWidget(folder_, 1, Qt::AlignVCenter);
    folderLayout->addWidget(choose, 0, Qt::AlignVCenter);
    section->addRow(folderRow);

    documentName_ = new QLineEdit;
    imageName_ = new QLineEdit;
    // textEdited() stays silent on setText(), unlike textChanged(), so refresh() can fill the two
    // name fields without a write back.
    connect(documentName_, &QLineEdit::textEdited, this, [this](const QString& text) { preferences_.setDocumentNamePattern(text); });
    connect(imageName_, &QLineEdit::textEdited, this, [this](const QString& text) { preferences_.setImageNamePattern(text); });
    section->addRow(labelled(QStringLiteral("문서 폴더 이름"), documentName_, false));
    section->addRow(labelled(QStringLiteral("캡처 이미지 이름"), imageName_, false));
    section->addRow(makeText(QStringLiteral("{date} 날짜 · {title} 작업 이름"), TextStyle::captionSecondary));

    prompt_ = new GrowingTextEdit;
    documentText_ = new GrowingTextEdit;
    imageText_ = new GrowingTextEdit;
    // textChanged() also fires when refresh() sets the text. By then the field equals the
    // preference, so the comparison ends the round trip there; without it every refresh that
    // changes the text would store the same value again. The two fields below follow the same
    // rule.
    connect(prompt_, &QPlainTextEdit::textChanged, this, [this] {
        if (prompt_->toPlainText() != preferences_.promptTemplate()) preferences_.setPromptTemplate(prompt_->toPlainText());
    });
    connect(documentText_, &QPlainTextEdit::textChanged, this, [this] {
        if (documentText_->toPlainText() != preferences_.documentTextTemplate())
            preferences_.setDocumentTextTemplate(documentText_->toPlainText());
    });
    connect(imageText_, &QPlainTextEdit::textChanged, this, [this] {
        if (imageText_->toPlainText() != preferences_.imageTextTemplate())
            preferences_.setImageTextTemplate(imageText_->toPlainText());
    });
    section->addRow(labelled(QStringLiteral("에이전트 전달 문구"), prompt_, true));
    section->addRow(labelled(QStringLiteral("문서에 넣을 설명"), documentText_, true));
    section->addRow(labelled(QStringLiteral("복사 이미지에 넣을 설명"), imageText_, true));
    section->addRow(makeText(QStringLiteral("{index} 순서 · {note} 캡처에 적은 메모"), TextStyle::captionSecondary));
    section->addRow(makeText(QStringLiteral("{path} 자리에 문서 경로가 들어갑니다."), TextStyle::captionSecondary));
    // Takes up the spare height, so the section stays at the top of a tall window.
    layout->addStretch(1);

    // Connected after the controls exist, since refresh() touches all of them; the direct call
    // below gives them their first values.
    connect(&preferences_, &CapturePreferences::changed, this, &DeliverySettingsPage::refresh);
    refresh();
}

void DeliverySettingsPage::refresh() {
    // Looks the format up by the same int that was stored as item data; one that is not listed
    // would give -1 and an empty picker.
    format_->setCurrentIndex(format_->findData(int(preferences_.outputFormat())));
    archive_->setChecked(preferences_.archiveAfterDelivery());
    // An empty folder stands for the app's own library, so the label says that rather than showing
    // nothing.
    folder_->setText(preferences_.exportFolder().isEmpty() ? QStringLiteral("앱 보관함에 저장")
                                                           : preferences_.exportFolder());
    // QLineEdit::setText() moves the cursor to the end. If the user types the "x" in "ab" to make
    // "axb" and a refresh follows, the field already equals the preference, is left alone, and the
    // cursor stays after the "x".
    if (documentName_->text() != preferences_.documentNamePattern())
        documentName_->setText(preferences_.documentNamePattern());
    if (imageName_->text() != preferences_.imageNamePattern()) imageName_->setText(preferences_.imageNamePattern());
    // These fields may be the one being typed in, so they too are set only when the text differs.
    prompt_->setTextIfDifferent(preferences_.promptTemplate());
    documentText_->setTextIfDifferent(preferences_.documentTextTemplate());
    imageText_->setTextIfDifferent(preferences_.imageTextTemplate());
}

}  // namespace glimmerpad
