#pragma once

#include <QString>
#include <QWidget>

namespace glimmerpad {

// Plain text wrapped anywhere (paths have no spaces to break at) and cut to
// at most `maxLines` lines, the last one ending in "…" when text is left over.
class LimitedLabel : public QWidget {
    Q_OBJECT

public:
    LimitedLabel(int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setColor(const QColor& color);
    // The lines as shown at the current width.
    QStringList visibleLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList layoutLines(int width) const;

    int maxLines_;
    QString text_;
    QColor color_;
};

}  // namespace glimmerpad
