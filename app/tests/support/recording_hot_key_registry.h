#pragma once

#include "model/settings/hot_key_registering.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace glimmerpad::testing {

// A hot-key registry that records what is asked of it. Key codes listed in
// `taken` are refused with a registration error (status 10, as a key held by
// another client); press() runs the action of a registered identifier.
// The state lives in a shared Log so that a test can keep looking after the
// registry itself was handed over (or destroyed).
class RecordingHotKeyRegistry : public HotKeyRegistering {
public:
    struct Log {
        std::map<std::uint32_t, std::uint32_t> codes;  // registered id → key code
        std::map<std::uint32_t, std::function<void()>> actions;
        std::vector<QString> calls;  // "register 1 8", "unregister 1", "invalidate"
        std::set<std::uint32_t> taken;
        bool invalidated = false;
    };

    explicit RecordingHotKeyRegistry(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    void registerHotKey(std::uint32_t id, std::uint32_t keyCode, std::function<void()> action) override;
    void unregisterHotKey(std::uint32_t id) override;
    void invalidate() override;

    // Runs the action registered under `id`; false when there is none.
    static bool press(Log& log, std::uint32_t id);

private:
    std::shared_ptr<Log> log_;
};

}  // namespace glimmerpad::testing
