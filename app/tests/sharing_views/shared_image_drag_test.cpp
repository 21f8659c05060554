// The drag handle's gestures and keys, and a drag through the model's image
// promise: the annotated PNG of "캡처 N.png" handed out as a URI list and
// bytes, or nothing when the item changed before the drop.
#include "sharing_fixture.h"
#include "model/sharing/shared_image_promise.h"
#include "annotation/annotation_store.h"
#include "store/store_error.h"
#include "views/sharing/shared_image_drag_handle.h"

#include <QAccessible>
#include <QFile>
#include <QMimeData>
#include <QUrl>

using namespace sharingtest;

namespace {

// The handle is a child of parent, which deletes it, so the plain pointer is valid for as long as
// the struct lives.
struct Handle {
    QWidget parent;
    SharedImageDragHandle* handle = new SharedImageDragHandle(&parent);
    int saves = 0;
    int drags = 0;
    int parentKeys = 0;
    // A promise that is never asked for its file.
    std::shared_ptr<SharedImagePromise> promise =
        std::make_shared<SharedImagePromise>(QStringLiteral("캡처 1.png"), QFuture<SharedImagePromise::Rendered>(),
                                             SharedImagePromise::Hooks{});

    Handle() {
        handle->setSave([this] { ++saves; });
        handle->setMakePromise([this] { return promise; });
        // Replaces the drag itself, whose real loop would block until a drop. IgnoreAction reports
        // that no receiver took the data.
        handle->setExecDrag([this](QWidget&, QMimeData*) {
            ++drags;
            return Qt::IgnoreAction;
        });
        // At 110 by 28 the handle contains the press point (20, 14) used by the tests, while a
        // release at (200, 14) lies beyond its right edge.
        handle->setGeometry(10, 10, 110, 28);
        parent.resize(200, 60);
        parent.show();
        parent.installEventFilter(new KeyCounter(this));
    }

    // Sees the key presses that reach the parent. Qt passes a key event on to the parent widget
    // when the child ignores it, so the count tells whether the handle used the key.
    struct KeyCounter : QObject {
        Handle* owner;
        explicit KeyCounter(Handle* o) : owner(o) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress) ++owner->parentKeys;
            // Only watches: false lets the parent handle the event as usual.
            return false;
        }
    };
};

}  // namespace

TEST(SharedImageDragHandle, GesturesClickOrDragButNeverBoth) {
    struct Case {
        const char* name;
        QPoint move;     // from the press at (20, 14); (0, 0): no move
        QPoint release;  // where the button comes up
        bool enabled;
        int saves;
        int drags;
    };
    // The press is at x = 20, so a move to 23 is 3 pixels and still a click, while 24 is 4 pixels
    // and starts the drag. The disabled case moves 10 pixels and must still do nothing.
    const Case cases[] = {
        {"click", {}, {20, 14}, true, 1, 0},
        {"3 px is still a click", {23, 14}, {23, 14}, true, 1, 0},
        {"4 px drags", {24, 14}, {24, 14}, true, 0, 1},
        {"released outside", {}, {200, 14}, true, 0, 0},
        {"disabled", {30, 14}, {20, 14}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle h;
        h.handle->setHandleEnabled(c.enabled);
        QTest::mousePress(h.handle, Qt::LeftButton, {}, {20, 14});
        // A null point is (0, 0), the value of {} in the table, and stands for no move at all.
        if (!c.move.isNull()) QTest::mouseMove(h.handle, c.move);
        QTest::mouseRelease(h.handle, Qt::LeftButton, {}, c.release);
        EXPECT_EQ(h.saves, c.saves);
        EXPECT_EQ(h.drags, c.drags);
    }
}

TEST(SharedImageDragHandle, SpaceAndReturnSaveTheKeypadEnterAndADisabledHandlePassKeysOn) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool enabled;
        int saves;
    };
    const Case cases[] = {
        {Qt::Key_Space, {}, true, 1},
        {Qt::Key_Return, {}, true, 1},
        {Qt::Key_Enter, Qt::KeypadModifier, true, 0},
        {Qt::Key_Space, {}, false, 0},
        {Qt::Key_Return, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QTest::toString(QKeySequence(c.key)));
        Handle h;
        h.handle->setHandleEnabled(c.enabled);
        QTest::keyClick(h.handle, c.key, c.modifiers);
        EXPECT_EQ(h.saves, c.saves);
        // Derived from the saves: a key that saved was used up and leaves 0 for the parent, and
        // one that did not, such as the keypad Enter, arrives there once.
        EXPECT_EQ(h.parentKeys, c.saves == 1 ? 0 : 1);  // what is not used goes on
    }
}

TEST(SharedImageDragHandle, IsAnAccessibleButtonWhosePressSavesOnlyWhileEnabled) {
    Handle h;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(h.handle);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("공유 이미지 드래그"));
    // The result tells whether the press was carried out; the disabled handle below returns false
    // and the save count stays at 1.
    EXPECT_TRUE(h.handle->press());
    EXPECT_EQ(h.saves, 1);
    h.handle->setHandleEnabled(false);
    // The interface was fetched while the handle was enabled, so its state must be read live from
    // the widget.
    EXPECT_TRUE(accessible->state().disabled);
    EXPECT_FALSE(h.handle->press());
    EXPECT_EQ(h.saves, 1);
}

TEST(SharedImageDrag, ADropServesTheAnnotatedPngAsUrisAndBytesAndIsReportedSaved) {
    Sharing s;
    s.capture(QStringLiteral("첫째"));
    s.capture(QStringLiteral("둘째"));
    // Third in the work, which gives the file its number in "캡처 3.png", and the only one of the
    // three with a redaction.
    const quillstone::CaptureItem third = s.capture(QStringLiteral("셋째"), true);
    // Approves an empty shared description at the item's present revision, before the promise is
    // made.
    s.store().reviewSharedNote(third.id, third.revision, QString());
    Handle h;
    h.handle->setMakePromise([&] { return s.model->makeImagePromise(third.id); });
    QString served;
    // All checks on the data run inside this callback, as a receiver would read it during the
    // drag. The formats are compared in order, with the URI list first.
    h.handle->setExecDrag([&](QWidget&, QMimeData* data) {
        EXPECT_EQ(data->formats(), (QStringList{"text/uri-list", "image/png"}));
        const QList<QUrl> urls = data->urls();
        const QByteArray png = data->data(QStringLiteral("image/png"));
        EXPECT_EQ(urls.size(), 1);
        // value(0) gives an empty URL for an empty list, where indexing would be invalid, so a
        // failed size check does not end in a crash.
        served = urls.value(0).toLocalFile();
        EXPECT_EQ(QFileInfo(served).fileName(), QStringLiteral("캡처 3.png"));
        QFile file(served);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), png);
        // The redaction is drawn into the corner it covers, the rest is the capture.
        const QImage image = QImage::fromData(png);
        // The plain pattern at the capture's size, for comparison: pixel (2, 2) lies under the
        // redaction and must differ, while (60, 36) lies outside it and must be the same.
        const QImage original = QImage::fromData(patternPng(64, 40));
        EXPECT_EQ(image.size(), QSize(64, 40));
        EXPECT_NE(image.pixel(2, 2), original.pixel(2, 2));
        EXPECT_EQ(image.pixel(60, 36), original.pixel(60, 36));
        return Qt::CopyAction;
    });
    QTest::mousePress(h.handle, Qt::LeftButton, {}, {20, 14});
    // From x = 20 to 40 is 20 pixels, well past the 4 that start a drag. The drag runs within this
    // call, so served is set by the next line.
    QTest::mouseMove(h.handle, {40, 14});
    EXPECT_FALSE(served.isEmpty());
    EXPECT_EQ(s.model->statusMessage(), QStringLiteral("편집한 PNG 사본을 저장했습니다."));
    // The drag reported a saved copy through the model, but the handle's own save action, meant
    // for a click, did not run.
    EXPECT_EQ(h.saves, 0);
}

TEST(SharedImageDrag, AnEditBeforeTheDropServesNothingAndDeletesTheFile) {
    Sharing s;
    const quillstone::CaptureItem item = s.capture(QStringLiteral("메모"));
    const std::shared_ptr<SharedImagePromise> promise = s.model->makeImagePromise(item.id);
    ASSERT_NE(promise, nullptr);
    // Asks for the file before the edit, so that a rendered file is known to exist; otherwise its
    // absence at the end would prove nothing.
    const std::optional<QString> rendered = promise->file();  // the render behind the drag
    ASSERT_TRUE(rendered.has_value());
    // A mark drawn meanwhile (a note typed meanwhile is not in the image).
    quillstone::saveAnnotations(*s.model->store(), item.id, s.model->store()->item(item.id).revision,
                                quillstone::AnnotationScene(64, 40, std::nullopt, {}));

    Handle h;
    // Hands out the promise made before the edit. A new one would be made from the changed item
    // and would not be stale.
    h.handle->setMakePromise([&] { return promise; });
    h.handle->setExecDrag([&](QWidget&, QMimeData* data) {
        EXPECT_TRUE(data->urls().isEmpty());
        EXPECT_TRUE(data->data(QStringLiteral("image/png")).isEmpty());
        return Qt::CopyAction;  // a receiver that says it copied anyway
    });
    QTest::mousePress(h.handle, Qt::LeftButton, {}, {20, 14});
    QTest::mouseMove(h.handle, {40, 14});
    // The file rendered from the old state is removed as well, so no outdated image is left on
    // disk.
    EXPECT_FALSE(QFileInfo::exists(*rendered));
    EXPECT_EQ(s.model->errorMessage(),
              quillstone::StoreError(quillstone::StoreError::Code::staleRevision).description());
    // The receiver claimed a copy, yet nothing was served, so the returned action alone must not
    // lead to the success message.
    EXPECT_NE(s.model->statusMessage(), QStringLiteral("편집한 PNG 사본을 저장했습니다."));
}
