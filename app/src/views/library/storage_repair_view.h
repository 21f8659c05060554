#pragma once

#include "backup/storage_repair_service.h"

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace glimmerpad {

class StorageRepairModel;

// The sheet "보관함 파일 점검·복구" over one storage repair: the problems the
// inspection found with their repair actions, the preserved files, and the
// model's message and error. It starts an inspection when first shown. "닫기"
// (and Escape) runs `close`, which the host refuses while the model is busy;
// nothing closes the sheet meanwhile. Fixed at 700 × 600.
class StorageRepairView : public QDialog {
    Q_OBJECT

public:
    StorageRepairView(StorageRepairModel& model, std::function<void()> close, QWidget* parent = nullptr);

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void rebuildResults();

    StorageRepairModel& model_;
    std::function<void()> close_;
    bool scannedOnce_ = false;
    QProgressBar* busy_;
    QPushButton* closeButton_;
    QWidget* results_;
    QVBoxLayout* resultsLayout_;
    QLabel* message_;
    QLabel* error_;
    QPushButton* stop_;
    QPushButton* rescan_;
    QList<QWidget*> rowActions_;
    std::optional<quillstone::StorageInspection> shown_;
};

}  // namespace glimmerpad
