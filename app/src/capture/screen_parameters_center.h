#pragma once

#include <QObject>

namespace glimmerpad {

// Where "the screen parameters changed" is announced: a display was added or
// removed, the primary display changed, or a display's geometry changed. The
// application's center follows QGuiApplication; tests make their own and post.
class ScreenParametersCenter : public QObject {
    Q_OBJECT
public:
    explicit ScreenParametersCenter(QObject* parent = nullptr) : QObject(parent) {}

    // The center fed by the application's screens; made on first use, on the
    // GUI thread, and owned by the application object.
    static ScreenParametersCenter* application();

    void post() { emit screenParametersChanged(); }

signals:
    void screenParametersChanged();
};

}  // namespace glimmerpad
