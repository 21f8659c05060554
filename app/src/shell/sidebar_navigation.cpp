/*
 * Storage for the process-wide navigation state, starting empty and false.
 */
#include "shell/sidebar_navigation.h"

namespace glimmerpad {

std::function<void()> SidebarNavigation::openLibrary;
bool SidebarNavigation::handledInitialWindow = false;

}  // namespace glimmerpad
