#pragma once

#include "store/records.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QWidget>

namespace glimmerpad {

class CapturePreferences;
class FormSection;
class SettingsHost;

// The page "프로젝트": each project's own hand-off folder, and each project's
// capture shortcut slot (0 none, 1 to 9).
class ProjectSettingsPage : public QWidget {
    Q_OBJECT

public:
    ProjectSettingsPage(SettingsHost& host, CapturePreferences& preferences, QWidget* parent = nullptr);

    // "Ctrl+Alt+Super+" and the slot's digit, or "지정 안 함" for 0.
    static QString slotTitle(int slot);

private:
    struct Shown {
        QList<quillstone::Project> projects;
        QMap<QString, QString> folders;
        QString exportFolder;
        QHash<QString, int> shortcutSlots;
        bool canEdit = false;
        bool operator==(const Shown&) const = default;
    };
    void refresh();
    void rebuild();

    SettingsHost& host_;
    CapturePreferences& preferences_;
    FormSection* folders_;
    FormSection* shortcuts_;
    QWidget* shortcutNote_;
    std::optional<Shown> shown_;
};

}  // namespace glimmerpad
