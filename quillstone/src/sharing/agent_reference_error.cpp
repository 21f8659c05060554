/*
 * Gives one fixed text, whatever the code, advising a new save.
 */
#include "sharing/agent_reference_error.h"

namespace quillstone {

QString AgentReferenceError::description() const {
    return QStringLiteral("저장한 폴더의 파일이 바뀌었거나 없어졌습니다. 새 폴더로 다시 저장해 주세요.");
}

}  // namespace quillstone
