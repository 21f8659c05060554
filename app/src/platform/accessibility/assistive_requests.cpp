#include "platform/accessibility/assistive_requests.h"

#include <QCoreApplication>
#include <QDBusVirtualObject>
#include <QEvent>
#include <QPointer>

#include <vector>

namespace glimmerpad {

namespace {

// Qt's accessibility bridge serves the bus as a D-Bus virtual object: each
// call reaches it as one queued call event on the GUI thread. The filter
// handles that event itself, inside the watchers' calls.
class AssistiveRequestFilter : public QObject {
public:
    static AssistiveRequestFilter* instance()
    {
        static QPointer<AssistiveRequestFilter> filter;
        if (!filter && QCoreApplication::instance()) {
            filter = new AssistiveRequestFilter(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(filter);
        }
        return filter;
    }

    void add(QObject& owner, std::function<void(const AssistiveRequestHandling&)> around)
    {
        watchers_.push_back({&owner, std::move(around)});
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::MetaCall || handling_ || !qobject_cast<QDBusVirtualObject*>(receiver))
            return false;
        std::erase_if(watchers_, [](const Watcher& watcher) { return watcher.owner.isNull(); });
        if (watchers_.empty())
            return false;
        // A watcher may add or drop watchers while the request runs.
        const std::vector<Watcher> watchers = watchers_;
        handling_ = true;
        QPointer<QObject> target(receiver);
        std::function<void(std::size_t)> run = [&](std::size_t next) {
            if (next == watchers.size()) {
                if (target)
                    target->event(event);
                return;
            }
            bool called = false;
            const AssistiveRequestHandling handle = [&] {
                if (!called) {
                    called = true;
                    run(next + 1);
                }
            };
            if (watchers[next].owner)
                watchers[next].around(handle);
            handle();  // a watcher that forgot (or is gone) still lets the request through
        };
        run(0);
        handling_ = false;
        return true;
    }

private:
    explicit AssistiveRequestFilter(QObject* parent) : QObject(parent) {}

    struct Watcher {
        QPointer<QObject> owner;
        std::function<void(const AssistiveRequestHandling&)> around;
    };
    std::vector<Watcher> watchers_;
    bool handling_ = false;
};

}  // namespace

void aroundAssistiveRequests(QObject& owner, std::function<void(const AssistiveRequestHandling&)> around)
{
    if (AssistiveRequestFilter* filter = AssistiveRequestFilter::instance())
        filter->add(owner, std::move(around));
}

}  // namespace glimmerpad
