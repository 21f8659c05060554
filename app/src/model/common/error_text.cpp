/*
 * Turns failures into text for the user, and puts what was not done in front of the refusals
 * caused by a source that changed meanwhile.
 */
#include "model/common/error_text.h"

#include "store/store_error.h"
#include "util/error.h"

namespace glimmerpad {

QString errorText(const std::exception& error) {
    return quillstone::errorDescription(error);
}

QString currentErrorText() {
    try {
        throw;
    } catch (const std::exception& error) {
        return errorText(error);
    } catch (...) {
        return quillstone::unexpectedErrorText();
    }
}

QString outputRefusalText(const QString& error, const QString& notDone) {
    using quillstone::StoreError;
    if (notDone.isEmpty())
        return error;
    // Only the text arrives here, so the refusal is recognised by equality: `error` must be the
    // store's description unaltered.
    if (error == StoreError(StoreError::Code::staleRevision).description())
        return notDone + QLatin1Char(' ') + error;
    if (error == StoreError(StoreError::Code::reviewRequired).description())
        return notDone + QStringLiteral(" 가림이 있는 캡처가 그사이 수정되었습니다. ") + error;
    return error;
}

}  // namespace glimmerpad
