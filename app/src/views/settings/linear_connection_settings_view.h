#pragma once

#include "store/records.h"
#include "views/common/status_text.h"

#include <QWidget>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace glimmerpad {

class FormSection;
class LinearSettingsModel;

// The "Linear" page of the settings window: connecting an account with a
// personal API key, choosing a connection, team and tracker project, and
// saving them with a delivery policy as a local project's destination. Every
// action goes through the settings model; the page keeps only the typed key
// and whether the key entry is open, and redraws on every change notice.
// The settings window builds it anew with the current project list.
class LinearConnectionSettingsView : public QWidget {
    Q_OBJECT

public:
    LinearConnectionSettingsView(LinearSettingsModel& settings, std::vector<quillstone::Project> localProjects,
                                 QWidget* parent = nullptr);

    bool isShowingKeyEntry() const { return showingKeyEntry_; }

    // For tests and the screenshot fixture.
    QLineEdit* keyField() const { return keyField_; }
    QPushButton* connectButton() const { return connectButton_; }
    QPushButton* reauthenticateButton() const { return reauthenticateButton_; }
    QPushButton* disconnectButton() const { return disconnectButton_; }
    QPushButton* saveButton() const { return saveButton_; }
    QComboBox* accountPicker() const { return accounts_; }
    QComboBox* localProjectPicker() const { return localProjects_; }
    QComboBox* teamPicker() const { return teams_; }
    QComboBox* remoteProjectPicker() const { return remoteProjects_; }
    QComboBox* policyPicker() const { return policy_; }
    QLabel* immediateNote() const { return immediateNote_; }
    QLabel* errorLabel() const { return error_; }
    QProgressBar* progress() const { return progress_; }
    FormSection* section() const { return section_; }
    // The texts of the mapped-project rows, in order.
    QStringList mappedRows() const;
    // Presses "해제" on the mapped-project row at `index`.
    void clearMapped(int index);

private:
    void refresh();
    void refreshMapped();
    void startConnect();

    LinearSettingsModel& settings_;
    std::vector<quillstone::Project> localProjectList_;
    bool showingKeyEntry_ = false;
    bool awaitingConnect_ = false;
    std::optional<QString> drawnConnectionID_;

    FormSection* section_;
    QWidget* keyEntry_;
    QLineEdit* keyField_;
    QPushButton* connectButton_;
    QWidget* connected_;
    QComboBox* accounts_;
    QPushButton* reauthenticateButton_;
    QPushButton* disconnectButton_;
    QComboBox* localProjects_;
    QComboBox* teams_;
    QComboBox* remoteProjects_;
    QComboBox* policy_;
    QLabel* immediateNote_;
    QPushButton* saveButton_;
    QVBoxLayout* mapped_;
    QList<QPushButton*> mappedButtons_;
    QList<QLabel*> mappedLabels_;
    QProgressBar* progress_;
    WrappedMessageLabel* error_;
};

}  // namespace glimmerpad
