#pragma once

#include "util/error.h"

// Stands in for a failure to make the global hot keys.
class ShortcutErrorStub : public quillstone::Error {
public:
    QString description() const override { return QStringLiteral("단축키 설정 파일을 읽지 못했습니다."); }
};
