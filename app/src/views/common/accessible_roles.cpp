#include "views/common/accessible_roles.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace glimmerpad {

namespace {

const char* const kDecorative = "glimmerpadDecorative";

// Reads as nothing: no name, no description, no value.
class DecorativeElement : public QAccessibleWidget {
public:
    explicit DecorativeElement(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}
    QString text(QAccessible::Text) const override { return {}; }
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

}  // namespace glimmerpad
