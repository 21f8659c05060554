#pragma once

class QListView;

namespace glimmerpad {

class DeliveryQueueRowDelegate;

// The delivery queue's painted rows to assistive technology: each row a list
// item named by its title and described by its status and next-attempt
// lines, with its buttons as elements named by their labels, whose press
// does what a click does. `list` shows a DeliveryQueueListModel through
// `delegate`.
void installDeliveryQueueAccessibility(QListView& list, DeliveryQueueRowDelegate& delegate);

}  // namespace glimmerpad
