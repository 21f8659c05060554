#pragma once

// Finds the visible texts of a window that do not fit where they are drawn:
// a label whose text (wrapped at its width when it wraps) needs more room
// than its contents rectangle, a button narrower than its text, icon, frame
// and menu arrow, and in a list the rows that the list's own delegate
// paints: a row whose text needs more height than the row has, a row that
// overlaps its neighbour (its painting covers the other), and a widget laid
// over a row that reaches out of it. Header-only, for the widget test areas
// (the test kit itself links no widgets). Call after the window is shown and
// laid out.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QListView>
#include <QStyledItemDelegate>
#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

#include "views/common/menu_tool_button.h"

#include <QString>
#include <QStringList>

namespace clipping {

inline QString describe(const QWidget* widget, const QString& text, const QSize& need) {
    return QStringLiteral("%1 \"%2\": needs %3×%4, has %5×%6")
        .arg(QString::fromLatin1(widget->metaObject()->className()), text)
        .arg(need.width())
        .arg(need.height())
        .arg(widget->width())
        .arg(widget->height());
}

// The room a label's text takes: wrapped at the label's own width when it
// wraps, line by line otherwise. Rich text is laid out as the label does.
inline QSize labelNeed(const QLabel* label) {
    const QRect contents = label->contentsRect();
    const int margin = 2 * label->margin() + qMax(label->indent(), 0);
    if (label->wordWrap()) {
        const int height = label->heightForWidth(label->width());
        return {qMin(label->width(), contents.width() + 1), height < 0 ? 0 : height};
    }
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()))) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(label->text());
        return document.size().toSize() + QSize(margin, 0);
    }
    const QFontMetrics metrics(label->font());
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines) width = qMax(width, metrics.horizontalAdvance(line));
    return {width + margin + (label->width() - contents.width()),
            metrics.height() * static_cast<int>(lines.size()) + (label->height() - contents.height())};
}

// The room a button's text, icon, frame and (for a menu button) arrow take.
inline QSize buttonNeed(const QAbstractButton* button) {
    QSize need = button->minimumSizeHint();
    if (const auto* tool = qobject_cast<const QToolButton*>(button)) {
        QStyleOptionToolButton option;
        option.initFrom(tool);
        option.text = tool->text();
        option.font = tool->font();
        const QFontMetrics metrics(tool->font());
        int width = metrics.horizontalAdvance(tool->text()) + 2 * tool->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, tool);
        // Our menu button keeps its arrow's room beside the text; the style
        // draws any other instant menu's arrow in the right-hand corner.
        if (const auto* menuButton = qobject_cast<const glimmerpad::MenuToolButton*>(tool); menuButton && menuButton->indicatorRoom() > 0)
            width = metrics.horizontalAdvance(tool->text()) +
                    2 * tool->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, tool) + menuButton->indicatorRoom();
        else if (tool->menu() && tool->popupMode() == QToolButton::InstantPopup && tool->styleSheet().isEmpty())
            width += 2 * tool->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, tool);
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly || tool->text().isEmpty()) width = 0;
        need = {width, metrics.height()};
    }
    return need;
}

// The part of `widget` its scroll areas show: the viewports of every scroll
// area it sits in cut it, as does `root`'s own rectangle. In `widget`'s
// coordinates; empty when nothing of it shows.
inline QRect shownPart(const QWidget* widget, const QWidget* root) {
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    const auto inWidget = [&](const QWidget* other) {
        return QRect(other->mapToGlobal(QPoint(0, 0)) - origin, other->size());
    };
    QRect shown = widget->rect();
    for (const QWidget* parent = widget->parentWidget(); parent && !shown.isEmpty(); parent = parent->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(parent)) shown &= inWidget(area->viewport());
        if (parent == root) {
            shown &= inWidget(root);
            break;
        }
    }
    return shown;
}

// The rows of a list shown with Qt's own delegate, as the previous function
// for labels: a row's text (wrapped at the room beside its icon when the
// list wraps) taller than the row, rows that overlap, a row's widget out of
// its row. Rows outside the viewport are not looked at.
inline QStringList clippedRows(const QListView* list) {
    QStringList found;
    const QAbstractItemModel* model = list->model();
    if (!model || qstrcmp(list->itemDelegate()->metaObject()->className(), "QStyledItemDelegate") != 0) return found;
    const QRect viewport = list->viewport()->rect();
    QRect previous;
    for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
        if (list->isRowHidden(row)) continue;
        const QModelIndex index = model->index(row, 0, list->rootIndex());
        const QRect rect = list->visualRect(index);
        const QString text = index.data(Qt::DisplayRole).toString();
        const auto describeRow = [&](const QString& fault) {
            return QStringLiteral("row %1 \"%2\" (%3×%4 at %5,%6): %7")
                .arg(row)
                .arg(text)
                .arg(rect.width())
                .arg(rect.height())
                .arg(rect.x())
                .arg(rect.y())
                .arg(fault);
        };
        if (!rect.intersects(viewport)) {
            previous = rect;
            continue;
        }
        if (previous.isValid() && previous.intersects(rect)) found << describeRow(QStringLiteral("overlaps the row above"));
        previous = rect;
        if (const QWidget* over = list->indexWidget(index); over && over->isVisible() &&
                                                             !rect.contains(over->geometry()))
            found << describeRow(QStringLiteral("its widget reaches out of the row"));
        if (text.isEmpty()) continue;
        QFont font = list->font();
        if (const QVariant set = index.data(Qt::FontRole); set.isValid()) font = qvariant_cast<QFont>(set);
        const QFontMetrics metrics(font);
        const QVariant decoration = index.data(Qt::DecorationRole);
        const bool icon = decoration.isValid() && !qvariant_cast<QIcon>(decoration).isNull();
        // The style's margins around the text and beside the icon.
        const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        const int width = rect.width() - 2 * margin - (icon ? list->iconSize().width() + 2 * margin : 0);
        const int flags = list->wordWrap() ? int(Qt::TextWordWrap) : 0;
        const int need = metrics.boundingRect(QRect(0, 0, std::max(width, 1), 100000), flags, text).height();
        if (need > rect.height()) found << describeRow(QStringLiteral("its text needs %1 of height").arg(need));
    }
    return found;
}

// Every visible text under `root` that is cut or drawn over, described: a
// text that needs more room than it has, one that a scroll area shows only
// in part (a row half under the viewport's edge), and the faults of the rows
// of its lists (clippedRows).
inline QStringList clippedTexts(const QWidget* root) {
    QStringList found;
    for (const QListView* list : root->findChildren<QListView*>())
        if (list->isVisibleTo(root) && list->isVisible()) found << clippedRows(list);
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root) || !widget->isVisible() || widget->width() <= 0) continue;
        QString text;
        QSize need;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            if (label->text().isEmpty()) continue;
            text = label->text();
            need = labelNeed(label);
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            if (button->text().isEmpty()) continue;
            text = button->text();
            need = buttonNeed(button);
        } else {
            continue;
        }
        if (need.width() > widget->width() || need.height() > widget->height()) {
            found << describe(widget, text, need);
            continue;
        }
        const QRect shown = shownPart(widget, root);
        if (!shown.isEmpty() && shown != widget->rect())
            found << describe(widget, text, need) +
                         QStringLiteral(", shows only %1×%2 in its scroll area").arg(shown.width()).arg(shown.height());
    }
    return found;
}

}  // namespace clipping
