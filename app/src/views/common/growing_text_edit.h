#pragma once

#include <QPlainTextEdit>

namespace glimmerpad {

// A plain-text field that grows vertically to show all of its lines.
class GrowingTextEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit GrowingTextEdit(QWidget* parent = nullptr);

    // Replaces the text only when it differs, so the cursor stays put while
    // the user types and the bound value comes back unchanged.
    void setTextIfDifferent(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();
};

}  // namespace glimmerpad
