/*
 * Builds a left-aligned column of icon, headline, explanation and optional button, and drops parts
 * of it when height is short. The constructor lays out the labels above a trailing stretch, and
 * setAction slots the button in before that stretch. fitInto applies the fits from roomiest to
 * tightest through setFit and stops at the first that fits; fit_ keeps the result for a button
 * added later.
 */
#include "views/common/empty_state_widget.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace glimmerpad {

namespace {

QColor dimmed(const QWidget* widget, double alpha)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(alpha);
    return color;
}

}  // namespace

EmptyStateWidget::EmptyStateWidget(const QString& iconName, const QString& headline, const QString& explanation,
                                   QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    icon_ = new QLabel(this);
    icon_->setPixmap(QIcon::fromTheme(iconName, QIcon::fromTheme(QStringLiteral("folder-new"))).pixmap(28, 28));
    layout->addWidget(icon_);

    headline_ = new QLabel(headline, this);
    // Plain text shows markup characters in the string literally instead of rendering them.
    headline_->setTextFormat(Qt::PlainText);
    headline_->setWordWrap(true);
    QFont large = headline_->font();
    large.setPixelSize(20);
    large.setWeight(QFont::Medium);
    headline_->setFont(large);
    layout->addWidget(headline_);

    explanation_ = new QLabel(explanation, this);
    explanation_->setTextFormat(Qt::PlainText);
    explanation_->setWordWrap(true);
    QPalette palette = explanation_->palette();
    palette.setColor(QPalette::WindowText, dimmed(this, 0.72));
    explanation_->setPalette(palette);
    layout->addWidget(explanation_);
    layout->addStretch(1);
}

QPushButton* EmptyStateWidget::setAction(const QString& title, const QString& iconName, std::function<void()> action)
{
    // A second call changes nothing: its title, icon and action are dropped and the existing
    // button is returned.
    if (button_)
        return button_;
    button_ = new QPushButton(QIcon::fromTheme(iconName), title, this);
    button_->setFlat(true);
    button_->setCursor(Qt::PointingHandCursor);
    connect(button_, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    buttonGap_ = new QSpacerItem(0, fit_ == Fit::whole ? 4 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // The stretch stays last: with four items the gap goes in at index 3, then, with five, the
    // button at 4.
    layout->insertItem(layout->count() - 1, buttonGap_);
    layout->insertWidget(layout->count() - 1, button_, 0, Qt::AlignLeft);
    button_->setVisible(fit_ == Fit::whole);
    return button_;
}

void EmptyStateWidget::setFit(Fit fit)
{
    fit_ = fit;
    const bool whole = fit == Fit::whole;
    icon_->setVisible(whole);
    explanation_->setVisible(fit != Fit::headline);
    if (button_) {
        button_->setVisible(whole);
        // A spacer's new size counts only once the layout is invalidated, which fitInto does
        // before measuring.
        buttonGap_->changeSize(0, whole ? 4 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
    layout()->setContentsMargins(20, whole ? 20 : 0, 20, whole ? 20 : 0);
    layout()->setSpacing(whole ? 14 : 8);
}

void EmptyStateWidget::fitInto(const QSize& room)
{
    // Wrapped labels grow taller as the width shrinks, so the height is asked for at the room's
    // width.
    const auto need = [&] {
        layout()->invalidate();
        return hasHeightForWidth() ? heightForWidth(room.width()) : sizeHint().height();
    };
    // If even the headline is too tall, the loop ends with that fit still applied.
    for (const Fit fit : {Fit::whole, Fit::compact, Fit::headline}) {
        setFit(fit);
        if (need() <= room.height())
            return;
    }
}

}  // namespace glimmerpad
