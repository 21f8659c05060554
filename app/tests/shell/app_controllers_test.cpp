/*
 * Checks that a scrolling capture panel keeps the library it was made for open by itself, and lets
 * it go when the panel is destroyed.
 */
#include "capture/scroll_capture_controller.h"
#include "capture/scroll_frame_capturing.h"
#include "model/notebook/open_library.h"
#include "shell/app_controllers.h"
#include "store/notebook_store.h"

#include <QFuture>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace glimmerpad;

namespace {

// A default-constructed QFuture carries no result; that is enough because the test never starts a
// capture.
class NoFrames : public quillstone::ScrollFrameCapturing {
public:
    QFuture<QByteArray> captureFrame(bool) override { return {}; }
    void cancel() override {}
};

}  // namespace

TEST(AppControllers, TheScrollingCapturePanelKeepsItsLibraryOpenUntilItIsGone) {
    QTemporaryDir temp;
    auto library = std::make_shared<OpenLibrary>(temp.path());
    library->openStorage();
    const quillstone::Project project = library->store().createProject("프로젝트");
    LibraryControllerFactory::ScrollCaptureRequest request;
    request.target = library->store().createWork(project.id, "긴 화면");
    request.frames = std::make_unique<NoFrames>();

    AppControllers controllers({});
    std::shared_ptr<ScrollCaptureHandle> panel = controllers.makeScrollCapture(library, std::move(request));
    auto* controller = dynamic_cast<ScrollCaptureController*>(panel.get());
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->targetTitle(), QStringLiteral("긴 화면"));
    EXPECT_FALSE(controller->isBusy());

    // A weak pointer observes the library without keeping it alive. After the test's own pointer
    // is reset, the panel must hold the library; `controllers` still exists at the last check, so
    // that check also shows that the factory keeps no reference.
    std::weak_ptr<OpenLibrary> watch = library;
    library.reset();
    EXPECT_FALSE(watch.expired());
    panel.reset();
    EXPECT_TRUE(watch.expired());
}
