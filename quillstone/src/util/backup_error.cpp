#include "util/backup_error.h"

#include "util/text.h"

namespace quillstone {

namespace {

// A size limit as the person reads it: whole mebibytes as "512 MiB", any
// other size in bytes.
QString limitText(std::int64_t bytes) {
    constexpr std::int64_t kMiB = 1024 * 1024;
    if (bytes >= kMiB && bytes % kMiB == 0) return QStringLiteral("%1 MiB").arg(bytes / kMiB);
    return QStringLiteral("%1바이트").arg(bytes);
}

}  // namespace

QString BackupError::description() const {
    switch (code_) {
    case Code::damagedFile:
        if (!restoring_) return QStringLiteral("백업 파일이 없거나 손상되었습니다: ") + path_;
        // A title stored by an earlier version may be over today's bound.
        return (workTitle_ ? QStringLiteral("백업의 ‘%1’ 작업 캡처 이미지가").arg(isolatedName(boundedName(*workTitle_)))
                           : QStringLiteral("백업 파일(%1)이").arg(path_)) +
               QStringLiteral(" 없거나 손상되어 복원하지 않았습니다. 지금 보관함은 바뀌지 않았습니다.");
    case Code::invalidArchive: return QStringLiteral("글리머패드 백업을 읽을 수 없습니다. 기존 보관함은 유지됩니다.");
    case Code::unsupportedVersion: return QStringLiteral("이 백업은 다른 버전에서 만들었습니다. 앱을 업데이트해 주세요.");
    case Code::unsafePath: return QStringLiteral("백업에 허용하지 않는 파일 경로가 있습니다.");
    case Code::activeCapture: return QStringLiteral("이미지 저장을 마친 뒤 백업해 주세요.");
    case Code::targetExists: return QStringLiteral("같은 이름의 폴더가 있습니다. 새 이름을 선택해 주세요.");
    case Code::fileTooLarge:
        return QStringLiteral("파일 하나의 백업 한도(%1)보다 큰 파일이 있어 백업하지 않았습니다: ").arg(limitText(limitBytes_)) +
               path_;
    case Code::notEnoughSpace:
        return QStringLiteral("복원할 디스크 공간이 부족합니다. 공간을 확보한 뒤 다시 시도해 주세요.");
    }
    return {};
}

}  // namespace quillstone
