#pragma once

#include <QObject>

class QSocketNotifier;

namespace glimmerpad {

// Turns SIGTERM, SIGINT and SIGHUP into a quit request on the GUI thread: the
// handler only writes the signal's number into a pipe, which a socket
// notifier reads. One per process.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

signals:
    void quitRequested(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace glimmerpad
