/*
 * Opens and closes the storage repair window through NotebookModel and checks what that does to
 * delivery, OCR and the sidebar panel. Opening stops the running loops, and closing restarts them
 * from what was running before. The second test puts fakes into the model's workflow slots to
 * provoke refusals of both opening and closing.
 */
#include "model_fixture.h"

#include "model/library/ocr_controller.h"
#include "model/library/storage_repair_model.h"

#include <QCoreApplication>

using namespace modeltest;

// Opening pauses the loops that run and hides the sidebar; closing starts
// again only those that ran and brings the sidebar back when it was shown;
// gates refuse silently.
TEST(StorageRepairWindow, PausesWhatRunsAndResumesOnlyThat) {
    struct Case {
        const char* name;
        bool delivery;
        bool ocr;
        bool sidebar;
    };
    for (const Case& c : std::vector<Case>{{"both, sidebar shown", true, true, true},
                                           {"delivery only, sidebar hidden", true, false, false},
                                           {"neither, sidebar shown", false, false, true}}) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto model = f.open();
        if (c.delivery) model->startDelivery();
        if (c.ocr) model->startOCR();
        if (c.sidebar) {
            model->showQuickNote();
            ASSERT_TRUE(f.panel && f.panel->visible);
        }

        model->openStorageRepair();
        ASSERT_NE(model->storageRepair(), nullptr);
        ASSERT_NE(f.panel, nullptr);
        EXPECT_FALSE(f.factory->delivery->isStarted());
        EXPECT_FALSE(model->ocr()->isStarted());
        EXPECT_FALSE(f.panel->visible);
        EXPECT_FALSE(model->canManageBackup());
        // A request made while the window is open is dropped, not postponed: in the second case
        // the sidebar was hidden before, and it is still hidden after closing.
        model->showQuickNote();
        EXPECT_FALSE(f.panel->visible);

        model->closeStorageRepair();
        EXPECT_EQ(model->storageRepair(), nullptr);
        EXPECT_EQ(f.factory->delivery->isStarted(), c.delivery);
        EXPECT_EQ(model->ocr()->isStarted(), c.ocr);
        EXPECT_EQ(f.panel->visible, c.sidebar);
        QCoreApplication::sendPostedEvents();
    }
}

TEST(StorageRepairWindow, GatesAndABusyWindowRefuseSilently) {
    Fixture f;
    auto model = f.open();
    model->testAccess().workflows().importDraft = std::make_shared<fakes::FakeWorkflow>();
    model->openStorageRepair();
    EXPECT_EQ(model->storageRepair(), nullptr);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    // Cleared before the next condition is set, so that each refusal has a single cause.
    model->testAccess().workflows().importDraft.reset();
    f.factory->delivery->processing = true;  // a delivery pass is running
    model->openStorageRepair();
    EXPECT_EQ(model->storageRepair(), nullptr);
    f.factory->delivery->processing = false;

    auto busy = std::make_shared<fakes::FakeWorkflow>();
    busy->busy = true;
    // Put straight into the slot, since the fake's busy flag can be switched by hand. The same
    // close call is refused while it is set and goes through once it is cleared.
    model->testAccess().workflows().storageRepair = busy;
    model->closeStorageRepair();
    EXPECT_TRUE(model->hasStorageRepair());
    busy->busy = false;
    model->closeStorageRepair();
    EXPECT_FALSE(model->hasStorageRepair());
}
