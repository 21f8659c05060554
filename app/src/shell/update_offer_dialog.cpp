/*
 * Shows the update model's offer and passes the person's answer back to it. The buttons change
 * nothing in the dialog themselves: they call the model, whose changed signal runs refresh(), and
 * that updates the texts, disables the buttons or closes the dialog. The model is held by
 * reference and has to outlive the dialog.
 */
#include "shell/update_offer_dialog.h"

#include "model/update/app_update_model.h"
#include "views/common/text_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimmerpad {

namespace {

// Turns null by itself when the closed dialog is deleted, so the next present() builds a new one.
QPointer<UpdateOfferDialog> shown;

// A build text from the feed is shown as it is, but never at any length.
QString shortened(const QString& text) { return text.size() > 40 ? text.left(39) + QChar(0x2026) : text; }

}  // namespace

UpdateOfferDialog* UpdateOfferDialog::present(AppUpdateModel& updates, bool activate) {
    // While a dialog is alive `updates` is not looked at: the dialog stays bound to the model it
    // was made with.
    if (!shown) {
        shown = new UpdateOfferDialog(updates);
        shown->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Set on each call, since the dialog may be reused with another `activate`, and before show(),
    // which reads it.
    shown->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    shown->show();
    if (activate) {
        shown->raise();
        shown->activateWindow();
    }
    return shown;
}

UpdateOfferDialog::UpdateOfferDialog(AppUpdateModel& updates, QWidget* parent)
    : QDialog(parent), updates_(updates) {
    setWindowTitle(QStringLiteral("글리머패드 업데이트"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(8);
    heading_ = makeText(QString(), TextStyle::headline, this);
    details_ = makeText(QString(), TextStyle::body, this);
    note_ = makeText(QString(), TextStyle::captionSecondary, this);
    layout->addWidget(heading_);
    layout->addWidget(details_);
    layout->addWidget(note_);
    layout->addSpacing(6);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    later_ = new QPushButton(QStringLiteral("나중에"), this);
    install_ = new QPushButton(QStringLiteral("지금 설치하고 다시 시작"), this);
    // A push button in a dialog is auto-default and would become the default on getting the focus;
    // with that off, Enter stays with install_.
    later_->setAutoDefault(false);
    install_->setDefault(true);
    buttons->addWidget(later_);
    buttons->addWidget(install_);
    layout->addLayout(buttons);
    setMinimumWidth(380);

    connect(later_, &QPushButton::clicked, this, [this] { updates_.postponeUpdate(); });
    connect(install_, &QPushButton::clicked, this, [this] { updates_.installUpdate(); });
    connect(&updates, &AppUpdateModel::changed, this, &UpdateOfferDialog::refresh);
    refresh();
}

void UpdateOfferDialog::reject() {
    // The window's close button and Escape answer "later"; while the new
    // version is being installed they only put the dialog away.
    if (!updates_.isInstalling()) updates_.postponeUpdate();
    QDialog::reject();
}

void UpdateOfferDialog::refresh() {
    const std::optional<UpdateOffer>& offer = updates_.offer();
    if (!offer) {
        // QDialog answers close() on a visible dialog through reject(), so postponeUpdate() can be
        // called when the offer is already gone.
        if (isVisible()) close();
        return;
    }
    // A build text of 41 characters is cut to 39 plus the ellipsis; one of 40 stays whole.
    heading_->setText(QStringLiteral("새 버전 ") + offer->version + QStringLiteral(" (") + shortened(offer->build) +
                      QStringLiteral(")을 설치할 수 있습니다."));
    details_->setText(QStringLiteral("지금 쓰는 버전: ") + updates_.configuration().versionLabel() +
                      QStringLiteral("\n내려받을 크기: ") + AppUpdateModel::sizeText(offer->size));
    const bool installing = updates_.isInstalling();
    note_->setText(installing ? QStringLiteral("새 버전을 내려받아 설치하고 있습니다. 끝나면 다시 시작합니다.")
                              : QStringLiteral("설치하면 글리머패드가 다시 시작됩니다. 캡처와 메모는 그대로 보관합니다."));
    // Both answers are disabled during an installation, so it can be neither started twice nor
    // postponed from here.
    later_->setEnabled(!installing);
    install_->setEnabled(!installing);
}

}  // namespace glimmerpad
