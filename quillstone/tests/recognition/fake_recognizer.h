#pragma once

#include "recognition/text_recognition_error.h"
#include "recognition/text_recognizing.h"
#include "time_scale.h"
#include "util/background_thread.h"
#include "util/fs.h"

#include <sys/resource.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace ocrtest {

using namespace quillstone;

// A recogniser that answers from its fields. With `hold` set, a recognition
// waits inside the call until release() or a stop request, so a test can act
// while it runs.
class FakeRecognizer : public TextRecognizing {
public:
    OCRRecognition result{QStringLiteral("인식한 글자 text"), {QStringLiteral("ko-KR"), QStringLiteral("en-US")}, 50300};
    bool failLanguages = false;
    bool failRecognition = false;
    bool reportCancelled = false;  // throws Cancelled without a stop request
    bool hold = false;

    QStringList supportedLanguages() override {
        if (failLanguages) throw TextRecognitionError(TextRecognitionError::Code::unavailable);
        return {QStringLiteral("ko-KR"), QStringLiteral("en-US")};
    }

    OCRRecognition recognize(const QByteArray& png, const QStringList& preferred, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        ++calls_;
        lastPng_ = png;
        lastPreferred_ = preferred;
        errno = 0;
        niceness_ = ::getpriority(PRIO_PROCESS, 0);  // of the calling thread
        background_ = isBackgroundThread();
        inside_ = true;
        changed_.notify_all();
        if (hold) {
            std::stop_callback wake(stop, [this] {
                std::lock_guard inner(mutex_);
                changed_.notify_all();
            });
            changed_.wait(lock, [&] { return released_ || stop.stop_requested(); });
        }
        inside_ = false;
        released_ = false;
        if (stop.stop_requested()) throw Cancelled();
        if (reportCancelled) throw Cancelled();
        if (failRecognition) throw TextRecognitionError(TextRecognitionError::Code::failed);
        return result;
    }

    // Waits (up to 10 s, scaled) until a recognition is inside the call.
    [[nodiscard]] bool waitInside() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, quillstone::testing::scaled(std::chrono::milliseconds(10000)),
                                 [&] { return inside_; });
    }

    bool isInside() {
        std::lock_guard lock(mutex_);
        return inside_;
    }

    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    QByteArray lastPng() {
        std::lock_guard lock(mutex_);
        return lastPng_;
    }
    // The niceness of the thread of the last recognition.
    int niceness() {
        std::lock_guard lock(mutex_);
        return niceness_;
    }
    // Whether the last recognition ran as background work for the scheduler.
    bool ranInBackground() {
        std::lock_guard lock(mutex_);
        return background_;
    }
    QStringList lastPreferred() {
        std::lock_guard lock(mutex_);
        return lastPreferred_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    bool inside_ = false;
    bool released_ = false;
    QByteArray lastPng_;
    QStringList lastPreferred_;
    int niceness_ = 0;
    bool background_ = false;
};

}  // namespace ocrtest
