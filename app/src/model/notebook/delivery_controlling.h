#pragma once

#include <QString>

#include <functional>

namespace glimmerpad {

// The delivery queue of one open library as the notebook model drives it.
// Made per library by LibraryControllerFactory, not started; GUI thread only.
class DeliveryControlling {
public:
    virtual ~DeliveryControlling() = default;

    // Starts the polling loop unless it runs.
    virtual void start() = 0;
    // Stops the polling loop; a send in flight finishes on its own.
    virtual void stop() = 0;
    virtual bool isStarted() const = 0;
    // A worker pass is running.
    virtual bool isProcessing() const { return false; }
    // Re-reads the queue after the library changed.
    virtual void refresh() = 0;
    // Lets the jobs that stopped on an authentication or permission failure of
    // this connection run again, and refreshes the queue.
    virtual void connectionRestored(const QString& connectionID) = 0;

    // A Linear change review is open, and whether it awaits the service.
    virtual bool hasChangeReview() const = 0;
    virtual bool isChangeReviewBusy() const = 0;
    // A result resolution is open, and whether it awaits the service.
    virtual bool hasResolution() const = 0;
    virtual bool isResolutionBusy() const = 0;

    // Called before a person's action on a job reads the library, so that the
    // notes typed just before it (still on their way to the disk) are in it.
    virtual void setBeforeAction(std::function<void()> hook) { (void)hook; }
};

}  // namespace glimmerpad
