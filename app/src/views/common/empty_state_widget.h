#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QSpacerItem;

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

    // Shows the icon and the action only where the whole view fits in
    // `room`; in less, the headline and the explanation stay, closer
    // together; in less still (an error line took the room), the headline
    // alone: no line is cut.
    void fitInto(const QSize& room);

    QLabel* headlineLabel() const { return headline_; }
    QLabel* explanationLabel() const { return explanation_; }
    QPushButton* actionButton() const { return button_; }

private:
    enum class Fit { whole, compact, headline };
    void setFit(Fit fit);

    QLabel* icon_;
    QLabel* headline_;
    QLabel* explanation_;
    QPushButton* button_ = nullptr;
    QSpacerItem* buttonGap_ = nullptr;
    Fit fit_ = Fit::whole;
};

}  // namespace glimmerpad
