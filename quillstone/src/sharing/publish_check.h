#pragma once

#include <functional>

namespace quillstone {

// The last step of every output. It proves that the library still reads as it
// did when the output was built (throwing, typically a stale-revision error,
// when it does not) and only then calls `reveal`, the one step that makes the
// output visible (a move onto the target, a pasteboard write). An
// implementation may hold a read transaction around both, so that no edit can
// land between the check and the output appearing.
using PublishCheck = std::function<void(const std::function<void()>& reveal)>;

}  // namespace quillstone
