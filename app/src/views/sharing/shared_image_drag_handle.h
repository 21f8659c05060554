#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace glimmerpad {

class SharedImagePromise;

// Runs one drag of `promise`'s data from `source` and reports its end to the
// promise: copy is the only action offered, and modifier keys cannot change
// it. `exec` replaces QDrag::exec in tests. Returns the receiver's action
// (ignore when there was no promise).
using ExecDrag = std::function<Qt::DropAction(QWidget& source, QMimeData* data)>;
Qt::DropAction runSharedImageDrag(QWidget& source, const std::shared_ptr<SharedImagePromise>& promise,
                                  const ExecDrag& exec = {});

// The small "이미지 드래그" handle of a capture row: dragging it past 4 pixels
// starts a copy-only drag of the item's edited image with the data that
// `makePromise` gives at that moment; a click (press and release inside without
// such a drag), Space or Return calls `save`. While not enabled it is inert:
// no cursor, no click, no drag, and its keys go on to the parent. GUI thread.
class SharedImageDragHandle : public QWidget {
    Q_OBJECT

public:
    // The promise of one drag (NotebookModel::makeImagePromise); null: no drag.
    using MakePromise = std::function<std::shared_ptr<SharedImagePromise>()>;

    explicit SharedImageDragHandle(QWidget* parent = nullptr);

    bool handleEnabled() const { return enabled_; }
    void setHandleEnabled(bool enabled);
    void setMakePromise(MakePromise make) { makePromise_ = std::move(make); }
    void setSave(std::function<void()> save) { save_ = std::move(save); }
    // Tests run their drags through this instead of QDrag::exec.
    void setExecDrag(ExecDrag exec) { execDrag_ = std::move(exec); }

    // The accessibility press: saves when enabled; tells whether it acted.
    bool press();

    QSize sizeHint() const override { return {110, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:

    bool enabled_ = true;
    MakePromise makePromise_;
    std::function<void()> save_;
    ExecDrag execDrag_;
    // Where an armed press began.
    std::optional<QPointF> start_;
};

}  // namespace glimmerpad
