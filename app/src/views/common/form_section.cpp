/*
 * Builds the two containers that forms are made of, each a vertical layout with a heading above a
 * body. Callers fill a FormSection through addRow() and addLine(), and a DisclosureGroup through
 * its content layout. The group's checkable button holds the expanded state, and setExpanded()
 * brings the arrow and the body in line with it.
 */
#include "views/common/form_section.h"

#include "views/common/text_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace glimmerpad {

FormSection::FormSection(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    title_ = makeText(title, TextStyle::headline, this);
    // A hidden title takes no space in the layout, so an untitled section starts with its panel.
    title_->setVisible(!title.isEmpty());
    layout->addWidget(title_);
    panel_ = new QFrame(this);
    // The name limits the style to this frame. A plain QFrame selector would also put the border
    // on labels in the rows, since QLabel is a QFrame.
    panel_->setObjectName(QStringLiteral("formPanel"));
    panel_->setStyleSheet(QStringLiteral(
        "QFrame#formPanel { background: rgba(128, 128, 128, 22); border: 1px solid rgba(128, 128, 128, 40);"
        " border-radius: 8px; }"));
    rows_ = new QVBoxLayout(panel_);
    rows_->setContentsMargins(12, 10, 12, 10);
    rows_->setSpacing(8);
    layout->addWidget(panel_);
}

QWidget* FormSection::addRow(QWidget* row) {
    rows_->addWidget(row);
    return row;
}

// With stretchAfterFirst the first widget stays at the left and the rest are pushed to the right
// edge; otherwise all are packed to the left.
QWidget* FormSection::addLine(std::initializer_list<QWidget*> widgets, bool stretchAfterFirst) {
    auto* holder = new QWidget(panel_);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    bool first = true;
    for (QWidget* widget : widgets) {
        line->addWidget(widget, 0, Qt::AlignVCenter);
        if (first && stretchAfterFirst) line->addStretch(1);
        first = false;
    }
    if (!stretchAfterFirst) line->addStretch(1);
    rows_->addWidget(holder);
    return holder;
}

DisclosureGroup::DisclosureGroup(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    toggle_ = new QToolButton(this);
    toggle_->setText(title);
    toggle_->setCheckable(true);
    toggle_->setAutoRaise(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setArrowType(Qt::RightArrow);
    QFont font = toggle_->font();
    font.setPixelSize(13);
    toggle_->setFont(font);
    layout->addWidget(toggle_);
    body_ = new QWidget(this);
    contentLayout_ = new QVBoxLayout(body_);
    contentLayout_->setContentsMargins(20, 0, 0, 4);
    contentLayout_->setSpacing(8);
    body_->setVisible(false);
    layout->addWidget(body_);
    connect(toggle_, &QToolButton::toggled, this, &DisclosureGroup::setExpanded);
}

bool DisclosureGroup::isExpanded() const { return toggle_->isChecked(); }

// Serves both clicks and calls from code. When the state changes, setChecked() emits toggled(),
// which enters this method again with the same value; that inner call changes nothing and the
// recursion ends there.
void DisclosureGroup::setExpanded(bool expanded) {
    toggle_->setChecked(expanded);
    toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    body_->setVisible(expanded);
}

}  // namespace glimmerpad
