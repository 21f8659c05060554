/*
 * Builds a sheet's title row and hands back pointers to the parts its caller goes on to drive.
 */
#include "views/common/sheet_header.h"

#include "views/common/text_styles.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace glimmerpad {

SheetHeader makeSheetHeader(QDialog& dialog, const QString& title, const QString& buttonTitle) {
    SheetHeader header;
    // Has no parent yet: the caller must install it in the dialog, which then owns the widgets.
    header.layout = new QHBoxLayout;
    header.layout->addWidget(makeText(title, TextStyle::sheetTitle), 0, Qt::AlignVCenter);
    header.layout->addStretch(1);
    header.busy = new QProgressBar;
    // An empty range makes the bar show endless motion instead of a percentage.
    header.busy->setRange(0, 0);
    header.busy->setTextVisible(false);
    header.busy->setFixedSize(40, 10);
    header.layout->addWidget(header.busy, 0, Qt::AlignVCenter);
    header.button = new QPushButton(buttonTitle);
    // Push buttons in a dialog are auto-default, so Enter could otherwise reject the sheet.
    header.button->setAutoDefault(false);
    QObject::connect(header.button, &QPushButton::clicked, &dialog, &QDialog::reject);
    header.layout->addWidget(header.button, 0, Qt::AlignVCenter);
    return header;
}

}  // namespace glimmerpad
