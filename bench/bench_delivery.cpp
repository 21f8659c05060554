// The outbox reads the delivery controller makes every second, a worker pass
// among many other jobs, a pass of annotated full-HD captures against its
// unavoidable parts, and a large manual delivery.
#include "annotation/annotation_renderer.h"
#include "annotation/annotation_store.h"
#include "delivery/delivery_store.h"
#include "delivery/delivery_worker.h"
#include "delivery/linear_remote_provider.h"
#include "fake_linear_server.h"
#include "linear/linear_connections.h"
#include "linear/linear_curl_transport.h"
#include "sharing/sharing_source.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "util/identifiers.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

using namespace quillstone;
using namespace quillstone::testing;

namespace {

// The fixtures save a connection under this id and destination() names it, so both must use the
// same value.
const QString kConnection = QStringLiteral("0C0C0C0C-0000-4000-8000-000000000001");

// The organization matches the connection saved by Outbox, and the team and project ids match
// those PassFixture adds to the fake server.
Destination destination() {
    return {kConnection, QStringLiteral("org-fake"), QStringLiteral("team-1"), QStringLiteral("project-1"),
            DeliveryPolicy::manual};
}

// A library file with `jobs` manual jobs in mixed states, each carrying
// `membersPerJob` items, with their records.
struct Outbox {
    // Declared first so that the folder is removed last, after the delivery store and the notebook
    // store in it are destroyed.
    QTemporaryDir dir;
    std::unique_ptr<NotebookStore> store;
    std::unique_ptr<DeliveryStore> delivery;
    QString workID;
    // Ids of items that belong to no job yet, kept for a benchmark to enqueue.
    QStringList freeItems;

    Outbox(int jobs, int membersPerJob, int freeItemCount = 0) {
        store = std::make_unique<NotebookStore>(QDir(dir.path()).filePath(QStringLiteral("notebook.sqlite")));
        delivery = std::make_unique<DeliveryStore>(*store);
        LinearConnections(*store).saveLinearConnection(
            kConnection, {QStringLiteral("org-fake"), QStringLiteral("Org"), QStringLiteral("user-fake"), QStringLiteral("U")});
        const QString projectID = store->createProject(QStringLiteral("p"), destination()).id;
        workID = store->createWork(projectID, QStringLiteral("w")).id;
        // Picked by j % 4, with completed listed twice: 10,000 jobs give 5,000 completed, 2,500
        // cancelled and 2,500 paused for edit.
        const TransferState states[] = {TransferState::completed, TransferState::cancelled, TransferState::pausedForEdit,
                                        TransferState::completed};
        // Records are dated one second apart from 30 days ago. Even 50,000 jobs span less than 14
        // hours, so every date stays in the past.
        const QDateTime base = nowUtc().addDays(-30);
        // A single transaction avoids a commit for each of up to hundreds of thousands of rows.
        store->database().write([&](db::Transaction& db) {
            // The counter runs on across all jobs and the free items, so no two items share a
            // position: 20,000 jobs of 10 members take 0 to 199,999 and the free items start at
            // 200,000.
            std::int64_t position = 0;
            auto item = [&](const QString& note) {
                CaptureItem i;
                i.id = newIdentifier();
                i.workID = workID;
                i.position = position++;
                i.source = SourceKind::note;
                i.note = note;
                i.isFinalized = true;
                insertRecord(i, db);
                return i;
            };
            for (int j = 0; j < jobs; ++j) {
                DeliveryPlan plan;
                plan.destination = destination();
                plan.title = QStringLiteral("작업 %1").arg(j);
                for (int m = 0; m < membersPerJob; ++m) {
                    const CaptureItem i = item(QStringLiteral("메모 %1").arg(m));
                    // The entry copies the revision and note the item has now, so the plan
                    // describes the item exactly as it was inserted.
                    plan.entries.push_back({i.id, i.revision, std::nullopt, i.note});
                }
                TransferJob job;
                job.id = newIdentifier();
                job.itemID = plan.entries.front().itemID;
                // Including the job's own id keeps the intent different for every job.
                job.intent = QStringLiteral("manual:") + job.id;
                job.sourceRevision = 1;
                job.snapshotJSON = plan.toJson();
                job.state = states[j % 4];
                // The job row goes in before its delivery record, which refers to it by jobID.
                insertRecord(job, db);
                DeliveryStore::saveNewRecord(job, plan, base.addSecs(j), db);
            }
            for (int f = 0; f < freeItemCount; ++f) freeItems << item(QStringLiteral("새 메모 %1").arg(f)).id;
        });
    }
};

// What the delivery controller reads every second: the queue and the due jobs.
// Unchanged outbox: the second read of the same content.
void BM_StatusesAndCandidates(benchmark::State& state) {
    // Building the outbox happens before the loop and is not timed. DoNotOptimize keeps the
    // compiler from dropping reads whose results are otherwise unused.
    Outbox outbox(static_cast<int>(state.range(0)), 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(outbox.delivery->deliveryStatuses());
        benchmark::DoNotOptimize(outbox.delivery->deliveryCandidates(nowUtc()));
    }
}
BENCHMARK(BM_StatusesAndCandidates)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same after one job's record changed, as after every worker step: the
// whole outbox is read again.
void BM_StatusesAndCandidatesAfterChange(benchmark::State& state) {
    Outbox outbox(static_cast<int>(state.range(0)), 1);
    std::int64_t attempt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        outbox.store->database().write([&](db::Transaction& db) {
            // The counter rises on every pass, so the row gets a new value each time. One changed
            // row is enough, and the write itself is kept out of the measurement.
            db.execute("UPDATE delivery_records SET attemptCount=? WHERE rowid=1", ++attempt);
        });
        state.ResumeTiming();
        benchmark::DoNotOptimize(outbox.delivery->deliveryStatuses());
        benchmark::DoNotOptimize(outbox.delivery->deliveryCandidates(nowUtc()));
    }
}
BENCHMARK(BM_StatusesAndCandidatesAfterChange)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same rows read by one bare SQL statement, nothing decoded but the columns.
void BM_BareOutboxRead(benchmark::State& state) {
    Outbox outbox(static_cast<int>(state.range(0)), 1);
    for (auto _ : state) {
        outbox.store->database().read([](db::Transaction& db) {
            // The left join also returns jobs that have no delivery record. Adding up the column
            // counts gives the loop a result that depends on every row.
            db::Statement s = db.prepare("SELECT j.*, d.* FROM transfer_jobs j LEFT JOIN delivery_records d ON d.jobID=j.id");
            std::int64_t n = 0;
            while (s.step()) n += s.columnCount();
            benchmark::DoNotOptimize(n);
        });
    }
}
BENCHMARK(BM_BareOutboxRead)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// 500 items into 20,000 jobs with 200,000 member rows.
void BM_EnqueueDelivery(benchmark::State& state) {
    // 20,000 jobs × 10 members make the 200,000 member rows; the 500 free items are the ones
    // enqueued below.
    Outbox outbox(20000, 10, 500);
    for (auto _ : state) {
        // All 500 items go into one job, unlike PassFixture::enqueue, which makes a job for each
        // item.
        const TransferJob job =
            outbox.delivery->enqueueDelivery(outbox.freeItems, destination(), QStringLiteral("묶음"), std::nullopt, std::nullopt);
        state.PauseTiming();
        // Deleting the new job, with the timer stopped, brings the table back to 20,000 jobs, so
        // each pass enqueues the same items into an outbox of the same size.
        outbox.store->database().write([&](db::Transaction& db) { db.execute("DELETE FROM transfer_jobs WHERE id=?", job.id); });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EnqueueDelivery)->Unit(benchmark::kMillisecond)->Iterations(5);

// Gives the worker a new client of the fake server on each call, whatever connection is asked for.
// It holds only a reference, so the server must outlive it.
class Provider : public LinearRemoteProvider {
public:
    explicit Provider(const FakeLinearServer& server) : server_(server) {}
    std::shared_ptr<const LinearRemote> remote(const QString&, std::stop_token) override {
        return std::make_shared<LinearClient>(server_.client());
    }

private:
    const FakeLinearServer& server_;
};

// The seed is drawn into every line of text, so captures with different seeds have different
// pixels. The 40 lines end at y = 40 + 39 × 25 = 1015, inside the 1080 rows.
QByteArray screenPng(int seed) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(qRgb(240, 240, 244));
    QPainter p(&image);
    for (int row = 0; row < 40; ++row)
        p.drawText(40, 40 + row * 25, QStringLiteral("줄 %1 — 캡처 본문 %2").arg(row).arg(seed));
    // Painting must be finished before the image is encoded.
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// A library with `others` settled jobs and 20 due createIssue jobs of
// annotated full-HD captures, delivered to the fake tracker.
struct PassFixture {
    // Order matters here: the provider is initialized from the server, and the worker, declared
    // after everything it is given, is destroyed before all of it.
    FakeLinearServer server;
    Outbox outbox;
    std::unique_ptr<CaptureStorage> storage;
    Provider provider{server};
    std::unique_ptr<DeliveryWorker> worker;
    QStringList items;

    explicit PassFixture(int others, bool withImages) : outbox(others, 1) {
        // Jobs are addressed to the team and project named in destination(), so the server must
        // know those ids before a pass runs.
        server.addTeam({QStringLiteral("team-1"), QStringLiteral("One"), QStringLiteral("ONE")});
        server.addProject({QStringLiteral("project-1"), QStringLiteral("P1"), QStringLiteral("team-1")});
        storage = std::make_unique<CaptureStorage>(QDir(outbox.dir.path()).filePath(QStringLiteral("assets")), *outbox.store);
        worker = std::make_unique<DeliveryWorker>(*outbox.delivery, *storage, provider, LinearHosts::forTests());
        for (int i = 0; i < 20; ++i) {
            if (withImages) {
                // The ticket is opened first because saving the image needs it.
                const CaptureTicket ticket = CaptureJournal(*outbox.store).beginCapture(outbox.workID);
                CaptureItem item = storage->save(screenPng(i), ticket);
                AnnotationObject arrow;
                arrow.id = newIdentifier();
                arrow.tool = AnnotationTool::rectangle;
                arrow.rect = AnnotationRect{100, 100, 600, 300};
                // The annotations are saved against the revision the storage just returned. The
                // mark makes each capture one that has to be rendered before it is sent.
                item = saveAnnotations(*outbox.store, item.id, item.revision, AnnotationScene(1920, 1080, std::nullopt, {arrow}));
                items << item.id;
            } else {
                items << outbox.store->addItem(outbox.workID, SourceKind::note, QStringLiteral("메모"), std::nullopt).id;
            }
        }
    }
    // One call for each id gives 20 jobs of one item. The same items are enqueued again before
    // every pass.
    void enqueue() {
        for (const QString& id : items)
            outbox.delivery->enqueueDelivery({id}, destination(), QStringLiteral("t"), std::nullopt, std::nullopt);
    }
};

// A pass of 20 due jobs among `range(0)` other jobs.
void BM_PassAmongOtherJobs(benchmark::State& state) {
    // One is added to the argument, so the runs have 1 and 50,001 other jobs. Items are plain
    // notes, which keeps image work out of this measurement.
    PassFixture fixture(static_cast<int>(state.range(0)) + 1, false);
    for (auto _ : state) {
        state.PauseTiming();
        fixture.enqueue();
        state.ResumeTiming();
        // The pass runs behind a future; waiting for it puts the whole pass inside the timed
        // region.
        fixture.worker->runDue(nowUtc(), {}).waitForFinished();
    }
}
BENCHMARK(BM_PassAmongOtherJobs)->Arg(0)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A pass of 20 createIssue jobs, each an annotated 1920x1080 capture.
void BM_PassOfAnnotatedCaptures(benchmark::State& state) {
    // With a single other job, the time comes from the captures rather than from the size of the
    // outbox.
    PassFixture fixture(1, true);
    for (auto _ : state) {
        state.PauseTiming();
        fixture.enqueue();
        state.ResumeTiming();
        fixture.worker->runDue(nowUtc(), {}).waitForFinished();
    }
}
BENCHMARK(BM_PassOfAnnotatedCaptures)->Unit(benchmark::kMillisecond)->Iterations(3);

// Its unavoidable parts: 20 renders and 20 bare PUTs of those PNGs to
// addresses the fake handed out beforehand (no upload mutation, no reads).
void BM_PassUnavoidableParts(benchmark::State& state) {
    PassFixture fixture(1, true);
    const LinearClient client = fixture.server.client();
    // Uploading each image once before the loop makes the server record an upload address for it.
    // Uploads follow the order of the items, so index i means the same capture in both lists.
    for (const QString& id : fixture.items)
        client.uploadPNG(*prepareSharing(*fixture.storage, id).png, QStringLiteral("001.png"), {});
    const std::vector<FakeLinearServer::Upload> uploads = fixture.server.uploads();
    // One transport serves all the requests.
    LinearCurlTransport transport(fixture.server.transportOptions());
    for (auto _ : state) {
        for (qsizetype i = 0; i < fixture.items.size(); ++i) {
            // Rendering stays inside the timed loop because it is one of the two parts being
            // measured. The PNG is there to dereference because this fixture was built with
            // images.
            const PreparedSharingItem prepared = prepareSharing(*fixture.storage, fixture.items[i]);
            LinearHTTPRequest put;
            put.method = "PUT";
            put.url = uploads[static_cast<std::size_t>(i)].uploadUrl.toUtf8();
            put.body = *prepared.png;
            // The x-fake-upload header carries the id of the recorded upload whose address is
            // used, so both must come from the same index.
            put.headers = {{"Content-Type", "image/png"},
                           {"Cache-Control", "public, max-age=31536000"},
                           {"x-fake-upload", uploads[static_cast<std::size_t>(i)].id.toUtf8()}};
            // A refused request would make the run look faster than it is, so any other status
            // marks the benchmark as failed.
            if (transport.send(put, {}).status != 200) state.SkipWithError("PUT refused");
        }
    }
}
BENCHMARK(BM_PassUnavoidableParts)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
