#pragma once

#include "backup/preview_retention.h"
#include "views/common/form_section.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QProgressBar;

namespace glimmerpad {

class SettingsHost;
class DisclosureGroup;
class WrappedMessageLabel;

// The section "보관 정책" of the general settings page: where the library and
// its preview cache lie, what is never deleted, the retention switch and day
// count, the inspection and cleaning of previews with their outcome, and the
// hidden staging folders of outputs. Every action is the host's.
class StoragePolicySection : public FormSection {
    Q_OBJECT

public:
    explicit StoragePolicySection(SettingsHost& host, QWidget* parent = nullptr);

    // The first report line: what can still be cleaned (never below zero).
    static QString eligibleLine(const quillstone::PreviewRetentionReport& report);
    static QString keptLine(const quillstone::PreviewRetentionReport& report);

private:
    void refresh();

    SettingsHost& host_;
    int shownDays_;
    QWidget* libraryBlock_;
    WrappedMessageLabel* libraryPath_;
    QWidget* cacheBlock_;
    WrappedMessageLabel* cachePath_;
    QCheckBox* automatic_;
    QComboBox* days_;
    QPushButton* inspect_;
    QPushButton* clean_;
    QProgressBar* working_;
    QPushButton* stop_;
    QLabel* eligible_;
    QLabel* kept_;
    WrappedMessageLabel* message_;
    WrappedMessageLabel* error_;
    QWidget* documentBlock_;
    WrappedMessageLabel* documentPath_;
};

// The section "사용법": five collapsible groups of help texts.
class CaptureHelpSection : public FormSection {
    Q_OBJECT

public:
    explicit CaptureHelpSection(QWidget* parent = nullptr);
};

}  // namespace glimmerpad
