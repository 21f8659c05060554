/*
 * Looks up the selected project by id in the model's list and returns that project's own
 * destination; a selection that matches no listed project gives none.
 */
#include "model/notebook/linear_destination.h"

#include "model/notebook/notebook_model.h"

namespace glimmerpad {

std::optional<quillstone::Destination> selectedDestination(const NotebookModel& model) {
    for (const quillstone::Project& project : model.projects()) {
        if (project.id == model.selectedProjectID()) return project.destination();
    }
    return std::nullopt;
}

QString noLinearConnectionText() {
    return QStringLiteral("이 프로젝트에 설정된 Linear 연결이 없으니 메뉴의 ‘설정…’에서 ‘Linear’ 페이지의 "
                          "‘Linear 연결’로 이 프로젝트를 연결해 주세요.");
}

}  // namespace glimmerpad
