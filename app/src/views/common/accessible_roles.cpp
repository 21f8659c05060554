#include "views/common/accessible_roles.h"

#include <QAbstractButton>
#include <QAction>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QComboBox>
#include <QMenu>
#include <QToolButton>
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
// with its list as its one child while the list is shown (a closed list's
// entries would still read as shown).
class NamedDropDownElement : public QAccessibleWidget {
public:
    explicit NamedDropDownElement(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return box()->currentText();
        return QAccessibleWidget::text(kind);
    }
    int childCount() const override { return shownList() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        QWidget* list = shownList();
        return index == 0 && list != nullptr ? QAccessible::queryAccessibleInterface(list) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child != nullptr && child->object() != nullptr && child->object() == shownList() ? 0 : -1;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override
    {
        if ((name == showMenuAction() || name == pressAction()) && box()->isEnabled())
            box()->showPopup();
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
    QWidget* shownList() const
    {
        QAbstractItemView* list = box()->view();
        return list != nullptr && list->isVisible() ? list : nullptr;
    }
};

// A button's text as read: "&&" is an ampersand, a lone "&" marks the
// mnemonic.
QString withoutMnemonics(const QString& text)
{
    QString read;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && ++i == text.size())
            break;
        read += text[i];
    }
    return read;
}

// The menu `button` opens: its own, or its default action's.
QMenu* menuOf(const QToolButton& button)
{
    if (QMenu* menu = button.menu())
        return menu;
    return button.defaultAction() != nullptr ? button.defaultAction()->menu() : nullptr;
}

// A tool button that opens its menu at once when pressed
// (QToolButton::InstantPopup), or whose default action holds the menu (a
// button whose label opens the same menu as its arrow). Qt offers the first
// to assistive technology with a "ShowMenu" action that does nothing and
// without "Press", and does not know the second's menu, so a screen reader
// could not open the first's menu nor find the second's. Here both open it, as a click does; the menu
// is the button's child while it is shown, so its entries can be read and run
// from the button; an entry run that way closes the menu as a click on it
// does.
class InstantMenuButtonElement : public QAccessibleWidget {
public:
    explicit InstantMenuButtonElement(QToolButton* button) : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

    QAccessible::Role role() const override
    {
        if (menuOf(*button()))
            return QAccessible::ButtonMenu;
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::PushButton;
    }
    QString text(QAccessible::Text kind) const override
    {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty())
            text = withoutMnemonics(button()->text());
        return text;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        state.checkable = button()->isCheckable();
        state.checked = button()->isChecked();
        if (QMenu* menu = menuOf(*button())) {
            state.hasPopup = true;
            state.expandable = true;
            state.expanded = menu->isVisible();
            state.collapsed = !menu->isVisible();
        }
        return state;
    }
    int childCount() const override { return shownMenu() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        QMenu* menu = shownMenu();
        return index == 0 && menu != nullptr ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child != nullptr && child->object() != nullptr && child->object() == shownMenu() ? 0 : -1;
    }
    QStringList actionNames() const override
    {
        if (!button()->isEnabled())
            return {};
        if (menuOf(*button()))
            return {pressAction(), showMenuAction()};
        return {button()->isCheckable() ? toggleAction() : pressAction()};
    }
    void doAction(const QString& name) override
    {
        QToolButton* button = this->button();
        if (!button->isEnabled() || !actionNames().contains(name))
            return;
        // After the answer to the request: the menu runs its own event loop
        // until it closes, and the screen reader would wait for the answer
        // as long.
        QMetaObject::invokeMethod(
            button,
            [button] {
                if (!button->isEnabled())
                    return;
                QMenu* menu = menuOf(*button);
                if (menu == nullptr) {
                    button->click();
                    return;
                }
                // An entry run from the keyboard or the mouse closes the menu
                // itself before it runs; one run by assistive technology does
                // not.
                QObject::connect(menu, &QMenu::triggered, menu, &QMenu::close, Qt::UniqueConnection);
                button->showMenu();
            },
            Qt::QueuedConnection);
    }

private:
    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }
    QMenu* shownMenu() const
    {
        QMenu* menu = menuOf(*button());
        return menu != nullptr && menu->isVisible() ? menu : nullptr;
    }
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
    if (auto* button = qobject_cast<QToolButton*>(widget);
        button != nullptr && (button->popupMode() == QToolButton::InstantPopup ||
                              (button->defaultAction() != nullptr && button->defaultAction()->menu() != nullptr)))
        return new InstantMenuButtonElement(button);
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
