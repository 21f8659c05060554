#include "views/common/accessible_roles.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QComboBox>
#include <QVariant>
#include <QWidget>

namespace glimmerpad {

namespace {

const char* const kDecorative = "glimmerpadDecorative";
const char* const kRole = "glimmerpadAccessibleRole";
const char* const kNamedDropDown = "glimmerpadNamedDropDown";

// Reads as nothing: no name, no description, no value.
class DecorativeElement : public QAccessibleWidget {
public:
    explicit DecorativeElement(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}
    QString text(QAccessible::Text) const override { return {}; }
};

// A checkable button that switches pages: a page tab, selected while checked.
class PageTabElement : public QAccessibleWidget {
public:
    explicit PageTabElement(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::PageTab) {}

    QString text(QAccessible::Text kind) const override
    {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty())
            text = button()->text();
        return text;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = button()->isChecked();
        state.checkable = false;
        state.checked = false;
        return state;
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (name != pressAction())
            return QAccessibleWidget::doAction(name);
        if (button()->isEnabled())
            button()->click();
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// A drop-down read by its accessible name, its chosen entry as its value,
// with its list as its one child.
class NamedDropDownElement : public QAccessibleWidget {
public:
    explicit NamedDropDownElement(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return box()->currentText();
        return QAccessibleWidget::text(kind);
    }
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child != nullptr && child->object() == box()->view() ? 0 : -1;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override
    {
        if ((name == showMenuAction() || name == pressAction()) && box()->isEnabled())
            box()->showPopup();
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

// A window whose nearest Qt class is QWidget itself, of a class of ours.
bool isOwnPlainWindow(const QWidget& widget)
{
    if (!widget.isWindow() || widget.windowType() == Qt::Popup || widget.windowType() == Qt::ToolTip)
        return false;
    const QMetaObject* meta = widget.metaObject();
    if (!QLatin1String(meta->className()).startsWith(QLatin1String("glimmerpad::")))
        return false;
    while (meta && QLatin1String(meta->className()).startsWith(QLatin1String("glimmerpad::")))
        meta = meta->superClass();
    return meta == &QWidget::staticMetaObject;
}

bool windowsExposed = false;

QAccessibleInterface* roleFactory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    // Asked once per class of the object's hierarchy: answer for the first.
    if (widget == nullptr || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (widget->property(kDecorative).toBool())
        return new DecorativeElement(widget);
    if (auto* box = qobject_cast<QComboBox*>(widget); box != nullptr && box->property(kNamedDropDown).toBool())
        return new NamedDropDownElement(box);
    if (const QVariant role = widget->property(kRole); role.isValid()) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (role.toInt() == QAccessible::PageTab && button != nullptr)
            return new PageTabElement(button);
        return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
    }
    if (windowsExposed && isOwnPlainWindow(*widget))
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

void installFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace

void exposeOwnWindowsAsWindows()
{
    installFactory();
    windowsExposed = true;
}

void markDecorative(QWidget& widget)
{
    installFactory();
    widget.setProperty(kDecorative, true);
    // An element Qt made before would keep reading the symbol: drop it.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&widget);
        made != nullptr && dynamic_cast<DecorativeElement*>(made) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void exposeWithRole(QWidget& widget, QAccessible::Role role)
{
    installFactory();
    widget.setProperty(kRole, static_cast<int>(role));
    // An element Qt made before would keep its old role: drop it.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&widget);
        made != nullptr && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void nameDropDown(QComboBox& box)
{
    installFactory();
    box.setProperty(kNamedDropDown, true);
    // An element Qt made before would keep reading the chosen entry: drop it.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&box);
        made != nullptr && dynamic_cast<NamedDropDownElement*>(made) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace glimmerpad
