#pragma once

#include "delivery/delivery_store.h"
#include "delivery/linear_remote_provider.h"
#include "linear/linear_hosts.h"

#include <memory>

namespace quillstone {
class CaptureStorage;
class NotebookStore;
}  // namespace quillstone

namespace glimmerpad {

// What the delivery controller and the review models it opens share with
// their background work: the library's store and image store, the outbox
// operations over that store and the way to the tracker. Background tasks hold
// the whole value through a shared pointer; `library` (the open library, when
// given) keeps the store and the image store open until the last task ends.
struct DeliveryServices {
    DeliveryServices(quillstone::NotebookStore& store, const quillstone::CaptureStorage& storage,
                     std::shared_ptr<quillstone::LinearRemoteProvider> provider, quillstone::LinearHosts hosts = {},
                     std::shared_ptr<void> library = {}, quillstone::DeliveryStore::Clock clock = {})
        : library(std::move(library)),
          store(store),
          storage(storage),
          provider(std::move(provider)),
          hosts(std::move(hosts)),
          delivery(store, std::move(clock)) {}

    DeliveryServices(const DeliveryServices&) = delete;
    DeliveryServices& operator=(const DeliveryServices&) = delete;

    std::shared_ptr<void> library;
    quillstone::NotebookStore& store;
    const quillstone::CaptureStorage& storage;
    std::shared_ptr<quillstone::LinearRemoteProvider> provider;
    quillstone::LinearHosts hosts;
    quillstone::DeliveryStore delivery;
};

}  // namespace glimmerpad
