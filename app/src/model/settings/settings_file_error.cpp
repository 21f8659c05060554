/*
 * Gives the Korean sentence for each failure; a value outside the enum yields a null string.
 */
#include "model/settings/settings_file_error.h"

namespace glimmerpad {

QString SettingsFileError::description() const {
    switch (code_) {
    case Code::invalidFileName: return QStringLiteral("설정 파일 자리에 일반 파일이 아닌 항목이 있어 열 수 없습니다.");
    case Code::corruptFile: return QStringLiteral("설정 파일이 손상되어 읽을 수 없습니다.");
    }
    return {};
}

}  // namespace glimmerpad
