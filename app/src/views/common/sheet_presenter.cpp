/*
 * Opens, replaces and closes dialogs from one table with an entry per binding name. present()
 * compares the wanted state and key with the entry. A sheet closed by its binding and one closed
 * by the user both end in the finished handler, which tells them apart by the entry's flag and
 * dialog pointer; only the user's close writes back and schedules a refresh.
 */
#include "views/common/sheet_presenter.h"

#include <QDialog>
#include <QTimer>
#include <QWidget>

namespace glimmerpad {

QString identityKey(const void* object)
{
    return object == nullptr ? QString() : QString::number(reinterpret_cast<quintptr>(object), 16);
}

SheetPresenter::SheetPresenter(QWidget* host, std::function<void()> refresh)
    : QObject(host), host_(host), refresh_(std::move(refresh))
{
}

QDialog* SheetPresenter::sheet(const QString& name) const
{
    const auto found = shown_.constFind(name);
    return found == shown_.constEnd() ? nullptr : found->dialog.data();
}

std::function<void()> SheetPresenter::closer(const QString& name)
{
    // Guarded, so the returned function does nothing once the presenter is gone.
    QPointer<SheetPresenter> self(this);
    return [self, name] {
        if (QDialog* dialog = self ? self->sheet(name) : nullptr)
            dialog->done(QDialog::Rejected);
    };
}

void SheetPresenter::present(const QString& name, bool wanted, const QString& key,
                             const std::function<QDialog*()>& make, const std::function<void()>& writeBack)
{
    auto found = shown_.find(name);
    if (found != shown_.end()) {
        if (wanted && found->key == key)
            return;  // up already, or refused by its factory for this key
        if (QDialog* dialog = found->dialog) {
            // Must be set before done(), which emits finished at once: the handler then leaves the
            // entry alone, and the iterator stays valid for the erase below.
            found->closingForBinding = true;
            dialog->done(QDialog::Rejected);
        }
        shown_.erase(found);
    }
    if (!wanted)
        return;
    Shown& entry = shown_[name];
    entry.key = key;
    QDialog* dialog = make ? make() : nullptr;
    if (dialog == nullptr)
        return;
    entry.dialog = dialog;
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::finished, this, [this, name, dialog, writeBack] {
        dialog->hide();
        dialog->deleteLater();
        const auto current = shown_.find(name);
        if (current == shown_.end() || current->dialog != dialog || current->closingForBinding)
            return;
        // Removed before the write-back, so that a present() it causes finds no old entry.
        shown_.erase(current);
        if (writeBack)
            writeBack();
        // Deferred: the sheet is still finishing, and a refused close opens a new one.
        QTimer::singleShot(0, this, [this] {
            if (refresh_)
                refresh_();
        });
    });
    dialog->open();
}

}  // namespace glimmerpad
