/*
 * Lets client tests run without a network and state the error they expect in one line. A test
 * queues answers on ScriptedTransport, hands it to a client, and afterwards looks at the requests
 * it recorded; linearErrorOf turns a thrown LinearError into a value that can be compared. Answers
 * are used strictly in the order they were queued, so they must be queued before the client call
 * that needs them.
 */
#pragma once

#include "linear/linear_client.h"
#include "linear/linear_error.h"
#include "linear/linear_http_transport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

namespace lineartest {

using namespace quillstone;

// A transport that answers from a queue and keeps every request; the client
// logic is checked against it without a network.
class ScriptedTransport : public LinearHTTPTransport {
public:
    // The request is stored before the queue is looked at, so one without an answer still counts
    // in `requests`. An empty queue marks the test as failed and then throws, which ends the
    // client call instead of returning an invented response. The stop token is ignored.
    LinearHTTPResponse send(const LinearHTTPRequest& request, std::stop_token) override {
        std::lock_guard lock(mutex_);
        requests.push_back(request);
        if (answers.empty()) ADD_FAILURE() << "an unscripted request to " << request.url.constData();
        if (answers.empty()) throw LinearError(LinearError::Code::transport);
        LinearHTTPResponse response = answers.front();
        answers.pop_front();
        return response;
    }

    // The response takes the body first and the status second, the reverse of the parameters here.
    void answer(std::int64_t status, const QByteArray& body, std::optional<std::int64_t> retryAfter = {}) {
        answers.push_back({body, status, retryAfter});
    }
    void answerData(const QJsonObject& data) {
        answer(200, QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact));
    }
    // The variables of request `index`.
    QJsonObject variables(size_t index) const {
        // at() throws when fewer requests were sent, while a body that is not JSON gives an empty
        // object.
        return QJsonDocument::fromJson(requests.at(index).body).object().value("variables").toObject();
    }

    std::deque<LinearHTTPResponse> answers;
    std::vector<LinearHTTPRequest> requests;

private:
    std::mutex mutex_;
};

inline constexpr const char* kKey = "lin_api_test";

// The LinearError `fn` throws; fails the test when it throws none or another error.
template <class F>
std::optional<LinearError> linearErrorOf(F&& fn) {
    // Both failure paths are non-fatal and return nullopt, so the caller's comparison with an
    // expected error fails as well and the test runs on.
    try {
        fn();
    } catch (const LinearError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "no error";
    return std::nullopt;
}

// The project value goes in as it is, so passing a null QJsonValue gives an issue without a
// project.
inline QJsonObject issueNode(const QString& id = "8d0c5a1e-0000-4000-8000-000000000001", const QString& team = "T",
                             const QJsonValue& project = QJsonObject{{"id", "P"}}) {
    return {{"id", id},       {"identifier", "ENG-1"}, {"url", "https://linear.test/x/issue/ENG-1"},
            {"title", "t"},   {"description", "d"},    {"team", QJsonObject{{"id", team}}},
            {"project", project}};
}

}  // namespace lineartest
