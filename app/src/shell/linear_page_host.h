#pragma once

#include <QPointer>
#include <QWidget>

namespace glimmerpad {

class LinearSettingsModel;
class NotebookModel;

// The settings window's "Linear" page. The Linear settings model belongs to
// the open library and is replaced when another library opens, so the page
// is rebuilt over the current one (and when the project list or a project's
// destination changes) instead of keeping a reference to a model that may be
// gone.
class LinearPageHost : public QWidget {
    Q_OBJECT

public:
    explicit LinearPageHost(NotebookModel& model, QWidget* parent = nullptr);

private:
    void rebuild();

    NotebookModel& model_;
    QPointer<LinearSettingsModel> shown_;
    QStringList shownProjects_;
    QPointer<QWidget> page_;
};

}  // namespace glimmerpad
