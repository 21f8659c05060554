#pragma once

#include "views/common/form_section.h"
#include "views/common/status_text.h"

class QCheckBox;
class QLabel;

namespace glimmerpad {

class AppUpdateModel;

// The "앱 업데이트" section of the settings window: the current version, the
// check button, the automatic-check toggle, a note and the last status.
class AppUpdateSettings : public FormSection {
    Q_OBJECT

public:
    explicit AppUpdateSettings(AppUpdateModel& updates, QWidget* parent = nullptr);

    QCheckBox* automaticToggle() const { return automatic_; }
    QLabel* statusLabel() const { return status_; }

private:
    void refresh();

    AppUpdateModel& updates_;
    QLabel* version_;
    QCheckBox* automatic_;
    WrappedMessageLabel* status_;
};

}  // namespace glimmerpad
