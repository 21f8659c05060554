// The entry point of the Linear delivery of a work that the quick-note sidebar
// calls; until the delivery attaches its body it leaves the model unchanged.
#include "model/notebook_model.h"

namespace glimmerpad {

void NotebookModel::beginWorkDelivery(DeliveryPresentation) {}

}  // namespace glimmerpad
