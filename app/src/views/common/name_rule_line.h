#pragma once

#include <QLabel>

class QLineEdit;
class QPushButton;

namespace glimmerpad {

// The store's rule for a project name or work title, judged while it is
// typed: a line under the name field shows the length against the limit
// ("12/200자"), and once the name is too long the reason below it, in red. The
// confirm button follows it: off, with the reason as its tool tip, while the
// name breaks the rule. The field keeps whatever was typed. GUI thread only.
class NameRuleLine : public QLabel {
    Q_OBJECT

public:
    NameRuleLine(QLineEdit* field, QPushButton* confirm, QWidget* parent);

    // Why the field's name cannot be saved; empty when it can.
    static QString reason(const QString& name);
    bool acceptable() const { return reason_.isEmpty(); }
    const QString& currentReason() const { return reason_; }
    // Judges the field again (also on every change of its text).
    void refresh();

private:
    QLineEdit* field_;
    QPushButton* confirm_;
    QString reason_;
};

}  // namespace glimmerpad
