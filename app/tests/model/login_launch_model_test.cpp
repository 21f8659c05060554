/*
 * Checks the login launch switch against a fake service that records its calls and changes its
 * status when asked. A table covers which starting status and wish lead to a register or
 * unregister call, and a second test follows the error and the status text through refreshes. The
 * service has to outlive the model, which works with it by reference, and the tests change its
 * fields behind the model's back to see when the status is read again.
 */
#include "model/settings/login_launch_model.h"
#include "util/fs.h"

#include <gtest/gtest.h>

using namespace glimmerpad;
using Status = LoginLaunchStatus;

namespace {

// A login service whose status changes as the desktop would answer.
struct FakeLaunchService : LoginLaunchService {
    Status current = Status::notRegistered;
    Status afterRegister = Status::enabled;
    // Makes registering and unregistering throw before the status changes, as when the desktop
    // entry cannot be written. The attempt is still recorded in calls.
    bool refuse = false;
    QStringList calls;

    Status status() const override { return current; }
    void registerLaunch() override {
        calls << "register";
        if (refuse) throw quillstone::FileError(quillstone::FileError::Code::io, 5);
        current = afterRegister;
    }
    void unregisterLaunch() override {
        calls << "unregister";
        if (refuse) throw quillstone::FileError(quillstone::FileError::Code::io, 5);
        current = Status::notRegistered;
    }
    void openSettings() override { calls << "open"; }
};

}  // namespace

TEST(LoginLaunchModelTest, SwitchingCallsTheServiceOnlyWhenTheFreshStatusNeedsIt) {
    struct Case {
        Status start;
        bool wanted;
        bool refuse;
        QStringList expectedCalls;
        Status expectedStatus;
        bool expectError;
    };
    // A registration that awaits approval counts as registered: switching on makes no call, while
    // switching off unregisters. When the service refuses, the expected status is the starting
    // one, since nothing changed.
    const std::vector<Case> cases = {
        {Status::notRegistered, true, false, {"register"}, Status::enabled, false},
        {Status::notFound, true, true, {"register"}, Status::notFound, true},
        {Status::unknown, true, false, {"register"}, Status::enabled, false},
        {Status::enabled, true, false, {}, Status::enabled, false},
        {Status::requiresApproval, true, false, {}, Status::requiresApproval, false},
        {Status::enabled, false, false, {"unregister"}, Status::notRegistered, false},
        {Status::requiresApproval, false, true, {"unregister"}, Status::requiresApproval, true},
        {Status::notRegistered, false, false, {}, Status::notRegistered, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.start) << " wanted " << c.wanted);
        FakeLaunchService service;
        // The model is built on a status that none of its later decisions may rest on. In the row
        // that starts enabled and wants enabled, for example, a model trusting the old unknown
        // status would register again and fail the empty call list.
        service.current = Status::unknown;
        LoginLaunchModel model(service);
        service.current = c.start;  // the system changed since the model last read
        service.refuse = c.refuse;
        model.setEnabled(c.wanted);
        EXPECT_EQ(service.calls, c.expectedCalls);
        EXPECT_EQ(model.status(), c.expectedStatus);
        if (c.expectError)
            EXPECT_EQ(model.error(), "로그인 실행 설정을 바꾸지 못했습니다. 파일을 읽거나 쓰지 못했습니다.");
        else
            EXPECT_EQ(model.error(), std::nullopt);
    }
}

TEST(LoginLaunchModelTest, StatusLinesAndTheErrorAcrossRefreshes) {
    FakeLaunchService service;
    LoginLaunchModel model(service);
    EXPECT_EQ(model.statusText(), "로그인할 때 자동으로 실행하지 않습니다.");
    EXPECT_FALSE(model.isEnabled());

    service.refuse = true;
    model.setEnabled(true);
    ASSERT_TRUE(model.error());
    service.current = Status::requiresApproval;
    model.refresh();  // keeps the error
    EXPECT_TRUE(model.error());
    EXPECT_FALSE(model.isEnabled());
    EXPECT_EQ(model.statusText(), "등록되어 있지만 데스크톱 환경에서 실행을 허용해야 합니다.");
    service.current = Status::notRegistered;
    // The service would still refuse, but it is not asked: the launch is already off. The error
    // goes because a switch that needs no call counts as a success, whereas refresh() merely reads
    // the status.
    model.setEnabled(false);  // nothing to do, but the error goes
    EXPECT_EQ(model.error(), std::nullopt);

    EXPECT_EQ(LoginLaunchModel::statusText(Status::enabled), "다음 로그인부터 글리머패드를 실행합니다.");
    EXPECT_EQ(LoginLaunchModel::statusText(Status::notFound),
              "앱 위치를 찾지 못했습니다. 사용할 위치에서 앱을 다시 열어 주세요.");
    EXPECT_EQ(LoginLaunchModel::statusText(Status::unknown), "로그인 실행 상태를 확인하지 못했습니다.");
    model.openSettings();
    EXPECT_EQ(service.calls.last(), "open");
}
