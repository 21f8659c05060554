#include "views/settings/app_update_settings.h"

#include "model/app_update_model.h"
#include "views/settings/check_for_updates_button.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace glimmerpad {

namespace {

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

AppUpdateSettings::AppUpdateSettings(AppUpdateModel& updates, QWidget* parent)
    : QGroupBox(QStringLiteral("앱 업데이트"), parent), updates_(updates) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    version_ = new QLabel(this);
    form->addRow(QStringLiteral("현재 버전"), version_);
    layout->addLayout(form);

    auto* row = new QHBoxLayout;
    row->addWidget(new CheckForUpdatesButton(updates, this));
    row->addStretch(1);
    row->addWidget(caption(QStringLiteral("다운로드 후 재시작"), this));
    layout->addLayout(row);

    automatic_ = new QCheckBox(QStringLiteral("새 버전 자동 확인"), this);
    layout->addWidget(automatic_);
    layout->addWidget(caption(QStringLiteral("업데이트는 지금 쓰는 앱을 교체합니다. 캡처와 메모는 그대로 보관합니다."), this));
    status_ = caption(QString(), this);
    layout->addWidget(status_);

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
    status_->setVisible(updates_.status().has_value());
    status_->setText(updates_.status().value_or(QString()));
}

}  // namespace glimmerpad
