// One idle pass of the delivery controller with the queue sheet open, against
// the two outbox reads that any pass makes (due jobs and the whole list).
#include "delivery/delivery_store.h"
#include "linear/linear_connections.h"
#include "model/delivery/delivery_controller.h"
#include "model/delivery/delivery_queue_list_model.h"
#include "model/delivery/delivery_services.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "util/identifiers.h"
#include "views/delivery/delivery_queue_view.h"

#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QListView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

using namespace quillstone;
using namespace glimmerpad;

namespace {

const QString kConnection = QStringLiteral("0C0C0C0C-0000-4000-8000-000000000001");

// Never asked: nothing is due in these outboxes.
class NoRemote : public LinearRemoteProvider {
public:
    std::shared_ptr<const LinearRemote> remote(const QString&, std::stop_token) override { return nullptr; }
};

// A library with `jobs` manual jobs of one item each, delivered, stopped or
// waiting for an edit: none is due.
struct Outbox {
    QTemporaryDir dir;
    std::unique_ptr<NotebookStore> store;
    std::unique_ptr<CaptureStorage> storage;
    std::shared_ptr<DeliveryServices> services;

    explicit Outbox(int jobs) {
        store = std::make_unique<NotebookStore>(QDir(dir.path()).filePath(QStringLiteral("notebook.sqlite")));
        storage = std::make_unique<CaptureStorage>(QDir(dir.path()).filePath(QStringLiteral("assets")), *store);
        services = std::make_shared<DeliveryServices>(*store, *storage, std::make_shared<NoRemote>());
        const Destination destination{kConnection, QStringLiteral("org-fake"), QStringLiteral("team-1"),
                                      QStringLiteral("project-1"), DeliveryPolicy::manual};
        LinearConnections(*store).saveLinearConnection(
            kConnection, {QStringLiteral("org-fake"), QStringLiteral("Org"), QStringLiteral("user-fake"), QStringLiteral("U")});
        const QString projectID = store->createProject(QStringLiteral("p"), destination).id;
        const QString workID = store->createWork(projectID, QStringLiteral("w")).id;
        const TransferState states[] = {TransferState::completed, TransferState::cancelled, TransferState::pausedForEdit};
        const QDateTime base = nowUtc().addDays(-30);
        store->database().write([&](db::Transaction& db) {
            for (int j = 0; j < jobs; ++j) {
                CaptureItem item;
                item.id = newIdentifier();
                item.workID = workID;
                item.position = j;
                item.source = SourceKind::note;
                item.note = QStringLiteral("메모 %1").arg(j);
                item.isFinalized = true;
                insertRecord(item, db);
                DeliveryPlan plan;
                plan.destination = destination;
                plan.title = QStringLiteral("작업 %1").arg(j);
                plan.entries.push_back({item.id, item.revision, std::nullopt, item.note});
                TransferJob job;
                job.id = newIdentifier();
                job.itemID = item.id;
                job.intent = QStringLiteral("manual:") + job.id;
                job.sourceRevision = 1;
                job.snapshotJSON = plan.toJson();
                job.state = states[j % 3];
                insertRecord(job, db);
                DeliveryRecord record = DeliveryStore::saveNewRecord(job, plan, base.addSecs(j), db);
                if (job.state == TransferState::completed) {
                    record.remoteURL = QStringLiteral("https://linear.app/o/issue/ONE-%1").arg(j);
                    record.remoteBodyHash = QStringLiteral("00");
                    DeliveryStore::writeRecord(record, db);
                }
            }
        });
    }
};

// The reference: the due-job query and the list query of one pass.
void BM_BareCandidatesAndStatuses(benchmark::State& state) {
    Outbox outbox(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(outbox.services->delivery.deliveryCandidates(nowUtc()));
        benchmark::DoNotOptimize(outbox.services->delivery.deliveryStatuses());
    }
}
BENCHMARK(BM_BareCandidatesAndStatuses)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A whole idle pass with the queue sheet shown: the two queries, the
// comparison with the published list, and whatever the sheet does with it.
void BM_IdleControllerPassWithQueueOpen(benchmark::State& state) {
    Outbox outbox(static_cast<int>(state.range(0)));
    DeliveryController controller(outbox.services);
    DeliveryQueueView queue(controller, [] {});
    queue.show();
    queue.grab();  // the visible rows painted once
    // The list measures its rows in batches from the event loop: let it finish.
    for (int turn = 0; turn < 2000; ++turn) QCoreApplication::processEvents();
    int changes = 0;
    QObject::connect(&controller, &DeliveryController::changed, [&changes] { ++changes; });
    for (auto _ : state) {
        controller.runDue();
        QCoreApplication::processEvents();
    }
    state.counters["changed"] = changes;
    state.counters["rows"] = queue.rows()->rowCount();
}
BENCHMARK(BM_IdleControllerPassWithQueueOpen)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
