#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QButtonGroup;

namespace glimmerpad {

// A labelled row of exclusive segments ("전송 방식: [새 이슈|기존 이슈에 댓글]").
// selected() is the index of the checked segment; chosen() fires only for a
// choice the user makes, not for setSelected().
class SegmentedPicker : public QWidget {
    Q_OBJECT

public:
    SegmentedPicker(const QString& label, const QStringList& segments, QWidget* parent = nullptr);

    int selected() const;
    void setSelected(int index);

signals:
    void chosen(int index);

private:
    QButtonGroup* group_;
};

}  // namespace glimmerpad
