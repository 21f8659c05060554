#include "shell/linear_page_host.h"

#include "model/delivery/linear_settings_model.h"
#include "model/notebook/notebook_model.h"
#include "views/settings/linear_connection_settings_view.h"

#include <QVBoxLayout>

namespace glimmerpad {

namespace {

// What the page draws of each project: its name and its destination (the
// list of connected projects), so a saved or cleared destination redraws it.
QStringList projectKeys(const NotebookModel& model) {
    QStringList keys;
    for (const quillstone::Project& project : model.projects()) {
        QString key = project.id + QLatin1Char('\n') + project.name;
        if (const std::optional<quillstone::Destination> destination = project.destination())
            key += QLatin1Char('\n') + destination->toJson();
        keys.append(key);
    }
    return keys;
}

}  // namespace

LinearPageHost::LinearPageHost(NotebookModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&model_, &NotebookModel::changed, this, &LinearPageHost::rebuild);
    rebuild();
}

void LinearPageHost::rebuild() {
    auto* current = qobject_cast<LinearSettingsModel*>(model_.linearSettings());
    const QStringList projects = projectKeys(model_);
    if (page_ && current == shown_ && projects == shownProjects_) return;
    // A page over a model that is busy keeps its fields until the work ends.
    if (page_ && current == shown_ && current && current->isBusy()) return;
    delete page_;
    page_ = nullptr;
    shown_ = current;
    shownProjects_ = projects;
    if (!current) return;
    page_ = new LinearConnectionSettingsView(*current, model_.projects(), this);
    layout()->addWidget(page_);
}

}  // namespace glimmerpad
