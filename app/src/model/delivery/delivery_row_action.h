#pragma once

#include "delivery/delivery_records.h"
#include "linear/linear_hosts.h"
#include "store/records.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace glimmerpad {

// One button (or link) of a job's row in the delivery queue.
struct DeliveryRowAction {
    enum class Kind {
        openLink,      // "Linear에서 열기": opens `url`, no controller call
        update,        // "현재 내용으로 업데이트": update(job)
        reviewChange,  // "원격 내용과 비교": reviewChange(job)
        checkResult,   // "원격 결과 확인": retry(job)
        retry,         // "내용 확인 후 다시 전송": retry(job)
        resolve,       // "직접 확인·새 전송": resolve(job)
        cancel,        // "전송 중지": cancel(job)
    };

    Kind kind = Kind::retry;
    QString label;
    bool enabled = true;
    QString url;  // openLink only: the address LinearLink accepted

    bool operator==(const DeliveryRowAction&) const = default;

    static QString labelFor(Kind kind);
};

// The buttons of a job's row in the order shown. While a pass runs the
// change review and the resolution are disabled; the rest stay enabled.
std::vector<DeliveryRowAction> deliveryRowActions(const quillstone::DeliveryStatus& status, bool isProcessing,
                                                  const quillstone::LinearHosts& hosts = {});

// Reads one capture item; none when it cannot be read (missing or any failure).
using DeliveryItemReader = std::function<std::optional<quillstone::CaptureItem>(const QString& itemID)>;

// The Korean status line of a job. Only a job being sent reads its items
// (through `readItem`), to tell whether the version in flight is outdated.
QString deliveryStateText(const quillstone::DeliveryStatus& status, const DeliveryItemReader& readItem);

// The row's title: the plan's title when the record's plan decodes and the
// title is not empty, else "캡처 항목".
QString deliveryRowTitle(const quillstone::DeliveryStatus& status);

}  // namespace glimmerpad
