/*
 * Turns each hot-key failure into a fixed Korean sentence for the user; a value outside the enum
 * falls past the switch and yields a null string.
 */
#include "model/settings/shortcut_error.h"

namespace glimmerpad {

QString ShortcutError::description() const {
    switch (code_) {
    case Code::registration: return QStringLiteral("단축키를 등록하지 못했습니다. 다른 키를 선택해 주세요.");
    case Code::duplicate: return QStringLiteral("이미 다른 명령이나 프로젝트에 지정한 단축키입니다.");
    case Code::invalid: return QStringLiteral("단축키 설정을 읽을 수 없습니다. 기존 설정 파일은 변경하지 않았습니다.");
    case Code::restoreFailed:
        return QStringLiteral("이전 단축키를 다시 등록하지 못했습니다. 충돌을 해결한 뒤 단축키 다시 등록을 눌러 주세요.");
    }
    return {};
}

}  // namespace glimmerpad
