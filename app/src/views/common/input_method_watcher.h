#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

namespace glimmerpad {

// One event filter on the application that follows every receiver's live
// input-method composition and drops an input method's echo.
//
// Composing: the last QInputMethodEvent a receiver got left a preedit.
// Views check isComposing() before they push model text into a field, since
// replacing the text under a composition loses it.
//
// Echo: some engines commit a syllable again after the toolkit has already
// committed it (on a focus change or a hide). After a commit that replaced a
// live preedit, the next commit of the same text that arrives with no preedit
// and no key press in between, within one second, to any receiver, is
// swallowed. A new preedit, a key press or a different text ends the watch.
//
// GUI thread only. The shell installs one for the process; tests install
// their own. The latest installed one answers instance().
class InputMethodWatcher : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kEchoWindowMs = 1000;

    explicit InputMethodWatcher(QObject* parent = nullptr);
    ~InputMethodWatcher() override;

    // Installs the filter on the running application.
    void install();

    bool isComposing(const QObject* receiver) const;
    QString preedit(const QObject* receiver) const;

    // The installed watcher, or null.
    static InputMethodWatcher* instance();
    // Whether the installed watcher sees a composition in `receiver`.
    static bool receiverIsComposing(const QObject* receiver);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void forget(QObject* receiver);

    QHash<const QObject*, QString> preedits_;
    QString echoText_;
    QElapsedTimer echoClock_;
};

}  // namespace glimmerpad
