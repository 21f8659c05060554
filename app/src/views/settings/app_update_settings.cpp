/*
 * Shows the update state held by an AppUpdateModel and sends the automatic-check choice back to
 * it. The constructor builds the rows once and fills them through refresh(), which runs again on
 * each changed() of the model. What the rows show is read from the model every time, so the
 * widgets hold no setting of their own.
 */
#include "views/settings/app_update_settings.h"

#include "model/update/app_update_model.h"
#include "views/common/text_styles.h"
#include "views/settings/check_for_updates_button.h"

#include <QCheckBox>
#include <QLabel>

namespace glimmerpad {

namespace {

QLabel* caption(const QString& text) {
    return makeText(text, TextStyle::captionSecondary);
}

}  // namespace

AppUpdateSettings::AppUpdateSettings(AppUpdateModel& updates, QWidget* parent)
    : FormSection(QStringLiteral("앱 업데이트"), parent), updates_(updates) {
    version_ = makeText(QString(), TextStyle::body);
    addLine({makeText(QStringLiteral("현재 버전"), TextStyle::body), version_}, true);
    addLine({new CheckForUpdatesButton(updates, this), caption(QStringLiteral("다운로드 후 재시작"))}, true);

    automatic_ = new QCheckBox(QStringLiteral("새 버전 자동 확인"), this);
    addRow(automatic_);
    addRow(caption(QStringLiteral("업데이트는 지금 쓰는 앱을 교체합니다. 캡처와 메모는 그대로 보관합니다.")));
    // A status may name the folder of a download: it wraps within the page.
    status_ = makeMessageLabel(TextStyle::captionSecondary);
    addRow(status_);

    // clicked() reports the user's clicks only, so the setChecked() in refresh() does not write
    // back to the model.
    connect(automatic_, &QCheckBox::clicked, this, [this](bool on) {
        updates_.setAutomaticallyChecks(on);
        refresh();  // the toggle shows the engine's value, not the click
    });
    connect(&updates, &AppUpdateModel::changed, this, &AppUpdateSettings::refresh);
    refresh();
}

void AppUpdateSettings::refresh() {
    version_->setText(updates_.configuration().versionLabel());
    automatic_->setChecked(updates_.automaticallyChecks());
    automatic_->setEnabled(updates_.isStarted());
    // Without a status the label is hidden and its old text is emptied too.
    status_->setVisible(updates_.status().has_value());
    status_->setMessage(updates_.status().value_or(QString()));
}

}  // namespace glimmerpad
