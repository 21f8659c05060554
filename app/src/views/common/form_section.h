#pragma once

#include <QFrame>
#include <QString>

class QBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace glimmerpad {

// One section of a grouped form: a small title above a rounded, lightly
// tinted panel whose rows are stacked with separators' spacing.
class FormSection : public QWidget {
    Q_OBJECT

public:
    explicit FormSection(const QString& title, QWidget* parent = nullptr);

    QWidget* addRow(QWidget* row);
    // A row of widgets side by side, vertically centred; returns its holder.
    QWidget* addLine(std::initializer_list<QWidget*> widgets, bool stretchAfterFirst = false);
    QVBoxLayout* rows() const { return rows_; }
    QLabel* titleLabel() const { return title_; }

private:
    QLabel* title_;
    QFrame* panel_;
    QVBoxLayout* rows_;
};

// A collapsible group: a disclosure button with the title, and content shown
// only while expanded (collapsed at first).
class DisclosureGroup : public QWidget {
    Q_OBJECT

public:
    explicit DisclosureGroup(const QString& title, QWidget* parent = nullptr);

    QVBoxLayout* content() const { return contentLayout_; }
    bool isExpanded() const;
    void setExpanded(bool expanded);

private:
    QToolButton* toggle_;
    QWidget* body_;
    QVBoxLayout* contentLayout_;
};

}  // namespace glimmerpad
