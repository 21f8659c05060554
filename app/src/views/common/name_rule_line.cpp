#include "views/common/name_rule_line.h"

#include "store/store_error.h"
#include "util/text.h"

#include <QLineEdit>
#include <QPushButton>

namespace glimmerpad {

namespace {

QString limitText(qsizetype length)
{
    return QStringLiteral("%1/%2자").arg(length).arg(quillstone::kMaxNameGraphemes);
}

}  // namespace

NameRuleLine::NameRuleLine(QLineEdit* field, QPushButton* confirm, QWidget* parent)
    : QLabel(parent), field_(field), confirm_(confirm)
{
    setTextFormat(Qt::PlainText);
    // Two short lines at most (the length, then the reason): a wrapped label
    // would not grow a dialog that is already shown, and would be cut.
    setWordWrap(false);
    setObjectName(QStringLiteral("nameRule"));
    connect(field_, &QLineEdit::textChanged, this, &NameRuleLine::refresh);
    refresh();
}

QString NameRuleLine::reason(const QString& name)
{
    const qsizetype length = quillstone::nameLength(name);
    if (length == 0)
        return QStringLiteral("이름을 입력해 주세요.");
    if (length > quillstone::kMaxNameGraphemes)
        return QStringLiteral("이름이 %1자를 넘습니다. %2자를 줄여 주세요.")
            .arg(quillstone::kMaxNameGraphemes)
            .arg(length - quillstone::kMaxNameGraphemes);
    // Few characters of very many units each (emoji sequences, stacked
    // combining marks): the store's own sentence, as it would refuse the name.
    if (!quillstone::validName(quillstone::withoutLoneSurrogates(name)))
        return quillstone::StoreError(quillstone::StoreError::Code::nameTooLong).description();
    return {};
}

void NameRuleLine::refresh()
{
    const QString name = field_->text();
    reason_ = reason(name);
    const qsizetype length = quillstone::nameLength(name);
    const bool tooLong = length > 0 && !reason_.isEmpty();
    // A blank field is where every name starts: the button is off, but no
    // red line scolds before anything was typed.
    setText(tooLong ? limitText(length) + QLatin1Char('\n') + reason_ : limitText(length));
    setStyleSheet(tooLong ? QStringLiteral("color: #d70015;") : QString());
    setForegroundRole(QPalette::PlaceholderText);
    setAccessibleName(text());
    confirm_->setEnabled(reason_.isEmpty());
    confirm_->setToolTip(reason_);
    confirm_->setAccessibleDescription(reason_);
}

}  // namespace glimmerpad
