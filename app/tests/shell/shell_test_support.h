#pragma once

#include "model/update/app_update_model.h"

#include <memory>

namespace glimmerpad::testing {

// An update model of a development build (never starts), with alerts counted.
inline std::unique_ptr<AppUpdateModel> developmentUpdates() {
    return std::make_unique<AppUpdateModel>(UpdateConfiguration{}, QStringList{"glimmerpad"}, nullptr,
                                            AppUpdateModel::Hooks{});
}

}  // namespace glimmerpad::testing
