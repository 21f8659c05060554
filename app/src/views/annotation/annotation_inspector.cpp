/*
 * Moves the selected mark's values between the editor model and a small form. The model's changed
 * signal leads to modelChanged(), which compares the selection with the copy in object_ and calls
 * load() only when they differ. In the other direction the button, or Return in a size field, runs
 * applyValues(), which passes the text, number, width and height to the model in one call.
 */
#include "views/annotation/annotation_inspector.h"

#include "model/annotation/annotation_editor_model.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace glimmerpad {

using namespace quillstone;

namespace {

// A number as typed in the user's locale; anything else is not a number, which
// the scene refuses.
double parsed(const QLineEdit* field) {
    bool ok = false;
    // load() writes the sizes with the same default locale, so 12.5 shown as "12,5" is read back
    // as 12.5.
    const double value = QLocale().toDouble(field->text().trimmed(), &ok);
    return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

AnnotationInspector::AnnotationInspector(AnnotationEditorModel& editor, QWidget* parent)
    : QWidget(parent), editor_(editor) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    textLabel_ = new QLabel(QStringLiteral("텍스트"), this);
    text_ = new QPlainTextEdit(this);
    text_->setAccessibleName(QStringLiteral("텍스트"));
    text_->setTabChangesFocus(true);
    const int line = QFontMetrics(text_->font()).lineSpacing();
    text_->setMinimumHeight(line + 12);
    text_->setMaximumHeight(4 * line + 12);
    layout->addWidget(textLabel_);
    layout->addWidget(text_);

    number_ = new QSpinBox(this);
    number_->setRange(1, int(AnnotationScene::kMaxNumber));
    number_->setPrefix(QStringLiteral("번호 "));
    number_->setAccessibleName(QStringLiteral("번호"));
    layout->addWidget(number_);

    auto* size = new QGridLayout;
    widthLabel_ = new QLabel(QStringLiteral("너비"), this);
    width_ = new QLineEdit(this);
    width_->setAccessibleName(QStringLiteral("너비"));
    heightLabel_ = new QLabel(QStringLiteral("높이"), this);
    height_ = new QLineEdit(this);
    height_->setAccessibleName(QStringLiteral("높이"));
    widthLabel_->setBuddy(width_);
    heightLabel_->setBuddy(height_);
    size->addWidget(widthLabel_, 0, 0);
    size->addWidget(width_, 0, 1);
    size->addWidget(heightLabel_, 1, 0);
    size->addWidget(height_, 1, 1);
    layout->addLayout(size);

    apply_ = new QPushButton(QStringLiteral("선택한 표시에 적용"), this);
    layout->addWidget(apply_);
    connect(apply_, &QPushButton::clicked, this, &AnnotationInspector::applyValues);
    connect(width_, &QLineEdit::returnPressed, this, &AnnotationInspector::applyValues);
    connect(height_, &QLineEdit::returnPressed, this, &AnnotationInspector::applyValues);

    connect(&editor_, &AnnotationEditorModel::changed, this, &AnnotationInspector::modelChanged);
    // The signal reports only later changes, so a selection that already exists is picked up here.
    modelChanged();
}

void AnnotationInspector::modelChanged() {
    const AnnotationObject* selected = editor_.selectedObject();
    // Set before the early return, so the button follows the busy state even with nothing
    // selected.
    apply_->setEnabled(!editor_.isBusy());
    if (!selected) {
        object_.reset();
        setVisible(false);
        return;
    }
    // A signal that leaves the mark equal to the copy keeps what the user has typed but not
    // applied.
    if (!object_ || *object_ != *selected) load(*selected);
}

void AnnotationInspector::load(const AnnotationObject& object) {
    object_ = object;
    const bool isText = object.tool == AnnotationTool::text;
    const bool isNumber = object.tool == AnnotationTool::number;
    const bool hasRect = object.rect.has_value();
    textLabel_->setVisible(isText);
    text_->setVisible(isText);
    number_->setVisible(isNumber);
    for (QWidget* w : {static_cast<QWidget*>(widthLabel_), static_cast<QWidget*>(width_),
                       static_cast<QWidget*>(heightLabel_), static_cast<QWidget*>(height_)})
        w->setVisible(hasRect);
    text_->setPlainText(object.text);
    // Clamped while still 64 bits wide, so a large number cannot wrap in the cast to int; 0 is
    // shown as 1.
    number_->setValue(int(std::clamp<std::int64_t>(object.number, 1, AnnotationScene::kMaxNumber)));
    const QLocale locale;
    // A mark without a rect gets 1 in the hidden fields, so applyValues() still sends numbers
    // rather than NaN.
    width_->setText(locale.toString(hasRect ? object.rect->width : 1.0, 'g', 15));
    height_->setText(locale.toString(hasRect ? object.rect->height : 1.0, 'g', 15));
    setVisible(true);
}

void AnnotationInspector::applyValues() {
    // Return in a size field arrives here even while the button is disabled, so the busy state is
    // checked again.
    if (!object_ || editor_.isBusy()) return;
    editor_.updateSelected(text_->toPlainText(), number_->value(), parsed(width_), parsed(height_));
}

}  // namespace glimmerpad
