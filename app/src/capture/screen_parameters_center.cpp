/*
 * Funnels the GUI application's screen signals into one shared center, which is built and
 * connected on the first request. Screens already present are followed at once, later ones as they
 * are added.
 */
#include "capture/screen_parameters_center.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace glimmerpad {

namespace {

void followScreen(ScreenParametersCenter* center, QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, center, &ScreenParametersCenter::post);
}

}  // namespace

ScreenParametersCenter* ScreenParametersCenter::application() {
    // The QPointer turns null when the owning application deletes the center, so a later call
    // builds a new one.
    static QPointer<ScreenParametersCenter> center;
    if (center) return center;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    center = new ScreenParametersCenter(app);
    // Without a GUI application the center has no parent and follows no screens.
    if (!app) return center;
    for (QScreen* screen : QGuiApplication::screens()) followScreen(center, screen);
    QObject::connect(app, &QGuiApplication::screenAdded, center, [c = center.data()](QScreen* screen) {
        followScreen(c, screen);
        c->post();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, center, &ScreenParametersCenter::post);
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, center, &ScreenParametersCenter::post);
    return center;
}

}  // namespace glimmerpad
