#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace glimmerpad {

// Keeps a window's sheets in step with their bindings. Each binding has a
// name; present() is called on every refresh with whether the sheet is
// wanted and a key naming what it shows (a workflow's identity, an item id).
// A wanted sheet is made once per key and opened window-modal; when the
// binding ends, or its key changes, the sheet is closed without writing
// anything back. A sheet the user closed (Escape, its own close action, the
// window manager) runs its write-back, which resets the binding; when the
// model keeps the binding (it refused to close), the next refresh opens the
// sheet again.
class SheetPresenter : public QObject {
    Q_OBJECT

public:
    // `refresh` is run after a write-back, so that a refused close shows the
    // sheet again.
    SheetPresenter(QWidget* host, std::function<void()> refresh);

    void present(const QString& name, bool wanted, const QString& key, const std::function<QDialog*()>& make,
                 const std::function<void()>& writeBack);
    // The open sheet of binding `name`, if any.
    QDialog* sheet(const QString& name) const;
    // The close action a sheet's content receives: closes it as the user would.
    std::function<void()> closer(const QString& name);

private:
    struct Shown {
        QString key;
        QPointer<QDialog> dialog;
        bool closingForBinding = false;
    };
    QWidget* host_;
    std::function<void()> refresh_;
    QHash<QString, Shown> shown_;
};

// A stable text for the identity of a workflow object, for present()'s key.
QString identityKey(const void* object);

}  // namespace glimmerpad
