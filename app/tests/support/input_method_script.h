#pragma once

// Typing as an input method does it: each key is the text it commits and the
// composition it leaves, sent to the focused widget as two events (the commit,
// then the composition), in the order a two-set Korean engine sends them.
#include <QApplication>
#include <QInputMethodEvent>
#include <QString>
#include <QTest>
#include <vector>

namespace glimmerpad::testing {

struct ImeKey {
    QString commit;
    QString preedit;
    // A key press of the letter `commit` instead (Latin, no composition).
    bool press = false;
};

// Sends `key` to the widget with the keyboard focus; false without one.
inline bool sendImeKey(const ImeKey& key) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused) return false;
    if (key.press) {
        QTest::keyClicks(focused, key.commit);
        return true;
    }
    // The commit and the next composition come as two events, as from ibus.
    if (!key.commit.isEmpty()) {
        QInputMethodEvent commit;
        commit.setCommitString(key.commit);
        QCoreApplication::sendEvent(focused, &commit);
    }
    if (!key.preedit.isEmpty() || key.commit.isEmpty()) {
        QInputMethodEvent compose(key.preedit, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor,
                                                                             static_cast<int>(key.preedit.size()), 1)});
        QCoreApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : focused, &compose);
    }
    return true;
}

// "안녕하세요" on d k s s u d g k t p d y, then the last syllable committed.
inline std::vector<ImeKey> annyeonghaseyo() {
    return {{"", "ㅇ"}, {"", "아"}, {"", "안"}, {"안", "ㄴ"}, {"", "녀"},  {"", "녕"},  {"녕", "ㅎ"},
            {"", "하"}, {"하", "ㅅ"}, {"", "세"}, {"세", "ㅇ"}, {"", "요"}, {"요", ""}};
}

// "아나" on d k s k: the final consonant of "안" starts the next syllable.
inline std::vector<ImeKey> ana() { return {{"", "ㅇ"}, {"", "아"}, {"", "안"}, {"아", "나"}, {"나", ""}}; }

// Latin letters as key presses (an engine in Latin mode passes them on).
inline std::vector<ImeKey> latin(const QString& word) {
    std::vector<ImeKey> keys;
    for (const QChar c : word) keys.push_back({QString(c), QString(), true});
    return keys;
}

}  // namespace glimmerpad::testing
