#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace glimmerpad {

// The one "nothing here yet" view: a freedesktop icon, a headline, an
// explanation and an optional action button, leading-aligned. GUI thread.
class EmptyStateWidget : public QWidget {
    Q_OBJECT

public:
    EmptyStateWidget(const QString& iconName, const QString& headline, const QString& explanation,
                     QWidget* parent = nullptr);

    // Adds the action button (once); `iconName` is a freedesktop icon name.
    QPushButton* setAction(const QString& title, const QString& iconName, std::function<void()> action);

    QLabel* headlineLabel() const { return headline_; }
    QLabel* explanationLabel() const { return explanation_; }
    QPushButton* actionButton() const { return button_; }

private:
    QLabel* headline_;
    QLabel* explanation_;
    QPushButton* button_ = nullptr;
};

}  // namespace glimmerpad
