/*
 * Runs one walk over a library's preview cache on its own thread and words the result for the
 * status line. The walk either inspects or cleans, and its report, cancellation or error text all
 * end up in a single outcome. That outcome travels back as a queued call to the context object, so
 * the callback runs on the context's thread and not on the worker.
 */
#include "model/library/preview_maintenance_job.h"

#include "backup/library_preview_retention.h"
#include "model/notebook/open_library.h"
#include "storage/capture_storage.h"

#include <QLocale>
#include <QMetaObject>
#include <QPointer>

#include <sys/resource.h>
#include <unistd.h>

namespace glimmerpad {

PreviewMaintenanceJob::PreviewMaintenanceJob(std::shared_ptr<OpenLibrary> library, Inputs inputs, QObject* context,
                                             Done done)
{
    QPointer<QObject> guard(context);
    // The closure owns everything the walk uses and refers to no member of the job. It is
    // `mutable` because `done` and the outcome are moved onward at the end.
    thread_ = std::jthread([library = std::move(library), inputs = std::move(inputs), guard,
                            done = std::move(done)](std::stop_token stop) mutable {
        // Lowers this thread only; failing to lower it is no reason to skip the work.
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNiceness);
        TaskOutcome<quillstone::PreviewRetentionReport> outcome;
        // An exception leaving a thread's function would terminate the process, so every one is
        // turned into an outcome here.
        try {
            quillstone::CaptureStorage& storage = *library->storage();
            quillstone::LibraryPreviewRetention source(storage);
            quillstone::PreviewRetention retention(storage.root(), source);
            outcome.value = inputs.remove
                                ? retention.clean(inputs.unusedDays, inputs.pinnedItemIDs, inputs.now, stop)
                                : retention.inspect(inputs.unusedDays, inputs.pinnedItemIDs, inputs.now, stop);
        } catch (const quillstone::Cancelled&) {
            outcome.cancelled = true;
        } catch (...) {
            outcome.error = currentErrorText();
        }
        // The context outlives this call: its owner destroys the job, and so
        // joins this thread, before the context itself goes.
        if (QObject* context = guard.data()) {
            // Queued, so the worker never waits for the context's thread; a destructor joining
            // there cannot deadlock with this call. The call may still arrive after the job is
            // destroyed.
            QMetaObject::invokeMethod(
                context,
                [guard, done = std::move(done), outcome = std::move(outcome)]() mutable {
                    if (guard)
                        done(std::move(outcome));
                },
                Qt::QueuedConnection);
        }
    });
}

PreviewMaintenanceJob::~PreviewMaintenanceJob() = default;

QString cleanedPreviewsText(const quillstone::PreviewRetentionReport& report)
{
    // SI units count in powers of 1000 with one decimal: 1,500,000 bytes read as 1.5 MB.
    return QStringLiteral("미리보기 ") + QString::number(report.removedFiles) + QStringLiteral("개(") +
           QLocale(QLocale::Korean).formattedDataSize(report.removedBytes, 1, QLocale::DataSizeSIFormat) +
           QStringLiteral(")를 정리했습니다. 원본과 메모는 그대로입니다.");
}

std::optional<QString> leftPreviewsText(const quillstone::PreviewRetentionReport& report)
{
    if (report.failedFiles < 1)
        return std::nullopt;
    return QString::number(report.failedFiles) + QStringLiteral("개는 사용 상태가 바뀌었거나 정리할 수 없어 남겼습니다.");
}

}  // namespace glimmerpad
