#pragma once

#include <QRect>

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace glimmerpad::testing {

// A window of another process: this program started again with `arguments`.
// The child prints its window's id on a line once the window is shown, and
// ends when its standard input closes (with this object).
class WindowProcess {
public:
    explicit WindowProcess(const std::vector<std::string>& arguments);
    ~WindowProcess();
    WindowProcess(const WindowProcess&) = delete;
    WindowProcess& operator=(const WindowProcess&) = delete;

    bool ok() const { return window_ != 0; }
    std::uint32_t window() const { return window_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::uint32_t window_ = 0;
};

// "x,y,width,height": how a window's place is handed to its process.
std::string geometryArgument(const QRect& rect);

}  // namespace glimmerpad::testing
