#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace glimmerpad {

class AppUpdateModel;

// The offer of a newer version: the version, the size of the download and
// two answers, install and restart now, or later. Bound to the update
// model: it closes when the offer is gone and, once the person said yes,
// shows that the installation runs. Closing it is the answer "later",
// except while installing. One dialog at a time (present()).
class UpdateOfferDialog : public QDialog {
    Q_OBJECT

public:
    // Shows the one dialog for the model's current offer, made on first use.
    // Without `activate` it appears without taking the focus (an automatic
    // check must not interrupt the person).
    static UpdateOfferDialog* present(AppUpdateModel& updates, bool activate);

    explicit UpdateOfferDialog(AppUpdateModel& updates, QWidget* parent = nullptr);

    void reject() override;

private:
    void refresh();

    AppUpdateModel& updates_;
    QLabel* heading_ = nullptr;
    QLabel* details_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* later_ = nullptr;
    QPushButton* install_ = nullptr;
};

}  // namespace glimmerpad
