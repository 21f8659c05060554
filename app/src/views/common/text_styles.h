#pragma once

#include <QLabel>
#include <QString>

class QWidget;

namespace glimmerpad {

// The text styles of the settings, onboarding and maintenance views.
enum class TextStyle {
    body,
    secondary,         // dimmed body text
    callout,
    calloutSecondary,
    caption,
    captionSecondary,
    headline,          // semibold body size
    title,             // large semibold page title
    sheetTitle,        // bold title of a sheet
    error,             // red, selectable
    path,              // small monospaced, selectable
};

// A wrapping plain-text label (never rich text: paths, titles, notes and
// errors are shown as they are).
QLabel* makeText(const QString& text, TextStyle style, QWidget* parent = nullptr);
void applyTextStyle(QLabel* label, TextStyle style);

// The dimmed colour of secondary texts.
QColor secondaryTextColor(const QWidget* widget);

}  // namespace glimmerpad
