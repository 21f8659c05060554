#pragma once

#include <QList>
#include <QObject>
#include <QSettings>

namespace glimmerpad {

// The two settings of the preview cache's retention, kept under "retention.*"
// of the user's settings file: whether previews are cleaned automatically when
// a library has been opened, and after how many unused days a preview may go.
// Read once at creation (nothing written then); GUI thread only.
class RetentionPreferences : public QObject {
    Q_OBJECT

public:
    static QList<int> dayChoices() { return {7, 30, 90}; }
    static constexpr int kDefaultDays = 30;

    static RetentionPreferences& shared();

    explicit RetentionPreferences(QSettings& defaults, QObject* parent = nullptr);

    bool automaticCleanup() const { return automaticCleanup_; }
    int unusedDays() const { return unusedDays_; }

    // Stored at once, also when unchanged.
    void setAutomaticCleanup(bool value);
    // A day count outside dayChoices() is published and then silently set back
    // to the earlier value, which is stored again.
    void setUnusedDays(int value);

signals:
    void changed();

private:
    QSettings& defaults_;
    bool automaticCleanup_ = false;
    int unusedDays_ = kDefaultDays;
};

}  // namespace glimmerpad
