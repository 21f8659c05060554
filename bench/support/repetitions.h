#pragma once

// Google Benchmark (1.7) takes the statistics over a benchmark's repetitions
// from its first repetition, and a first repetition that stopped with an
// error has none: the program then ends on a null pointer (SIGSEGV) as soon
// as two later repetitions have completed, before any result is printed. A
// benchmark whose repetitions may stop keeps their stops here, one object per
// benchmark function: a later repetition with the same arguments stops too,
// with the same error, and the program reports the failure.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

class RepetitionStops {
public:
    // True, with the repetition stopped, when an earlier repetition with
    // these arguments stopped; it then runs no iteration.
    bool stoppedBefore(benchmark::State& state, const std::vector<std::int64_t>& arguments = {}) const {
        const auto earlier = stops_.find(arguments);
        if (earlier == stops_.end()) return false;
        state.SkipWithError(("an earlier repetition stopped: " + earlier->second).c_str());
        return true;
    }

    // Stops this repetition, and every later one with these arguments.
    void stop(benchmark::State& state, const std::string& what, const std::vector<std::int64_t>& arguments = {}) {
        stops_.emplace(arguments, what);
        state.SkipWithError(what.c_str());
    }

private:
    std::map<std::vector<std::int64_t>, std::string> stops_;
};

}  // namespace bench
