/*
 * Builds a row of checkable buttons held in an exclusive button group, which is the only store of
 * the current choice. Button ids equal segment positions, so the group's checked id and its click
 * signal serve directly as the picker's index.
 */
#include "views/delivery/segmented_picker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace glimmerpad {

SegmentedPicker::SegmentedPicker(const QString& label, const QStringList& segments, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* title = new QLabel(label);
    title->setTextFormat(Qt::PlainText);
    row->addWidget(title);
    row->addSpacing(12);
    for (int index = 0; index < segments.size(); ++index) {
        auto* segment = new QPushButton(segments.at(index));
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segment->setStyleSheet(QStringLiteral(
            "QPushButton { border: 1px solid rgba(128, 128, 128, 110); padding: 4px 10px; background: palette(base); }"
            "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text); }"
            "QPushButton:disabled { color: rgba(128, 128, 128, 160); }"));
        // The explicit id keeps indexes at 0, 1, 2 and so on; without it the group would hand out
        // negative ids of its own.
        group_->addButton(segment, index);
        row->addWidget(segment, 1);
    }
    group_->setExclusive(true);
    // The first segment starts checked. With an empty list there is no button 0, and selected()
    // returns -1.
    if (QAbstractButton* first = group_->button(0)) first->setChecked(true);
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedPicker::chosen);
}

int SegmentedPicker::selected() const { return group_->checkedId(); }

void SegmentedPicker::setSelected(int index) {
    // An index without a segment leaves the choice as it was. Checking a button in code does not
    // emit idClicked, so chosen() stays silent.
    if (QAbstractButton* segment = group_->button(index)) segment->setChecked(true);
}

}  // namespace glimmerpad
