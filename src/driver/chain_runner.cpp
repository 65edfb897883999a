#include "driver/chain_runner.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <iterator>
#include <system_error>
#include <thread>

namespace vorn {
namespace {

using Samples = std::vector<SampleState>;
using Clock = std::chrono::steady_clock;

// How often the waiting driver asks whether the caller wants to stop.
constexpr auto kPollPeriod = std::chrono::milliseconds(50);

// The launched chains; every thread is joined before this goes away, however
// the fit ends.
class ChainThreads {
 public:
  ChainThreads(std::int32_t num_chains, const ChainTask& task, const FitControl& control)
      : task_(task), control_(control), chains_(static_cast<std::size_t>(num_chains)) {
    try {
      for (std::int32_t chain = 0; chain < num_chains; ++chain) launch(chain);
    } catch (...) {
      stop_and_join();
      throw;
    }
  }
  ChainThreads(const ChainThreads&) = delete;
  ChainThreads& operator=(const ChainThreads&) = delete;
  ~ChainThreads() { stop_and_join(); }

  // Waits for the chain (or runs it, if it has no thread) and returns its
  // samples, or rethrows what ended it.
  Samples collect(std::int32_t chain) {
    Launched& launched = chains_[static_cast<std::size_t>(chain)];
    if (!launched.thread.joinable()) return task_(chain, [this] { return stop_after_poll(); });
    while (launched.samples.wait_for(kPollPeriod) != std::future_status::ready) {
      if (interrupted()) {
        stop_.store(true);
        throw FitInterrupted();
      }
    }
    launched.thread.join();
    return launched.samples.get();
  }

 private:
  // Members are destroyed bottom-up: the future goes before its task, so a
  // task that never ran is discarded without breaking its promise.
  struct Launched {
    std::packaged_task<Samples()> run;
    std::future<Samples> samples;
    std::thread thread;  // not joinable when the chain is deferred
  };

  void launch(std::int32_t chain) {
    Launched& launched = chains_[static_cast<std::size_t>(chain)];
    launched.run = std::packaged_task<Samples()>(
        [this, chain] { return task_(chain, [this] { return stop_.load(); }); });
    launched.samples = launched.run.get_future();
    try {
      // The thread only borrows the task. A thread that cannot start would
      // otherwise destroy the task and break its promise, which allocates an
      // exception: under memory exhaustion that allocation fails inside a
      // destructor and terminates the process.
      launched.thread = std::thread([&run = launched.run] { run(); });
    } catch (const std::system_error& error) {
      if (error.code() != std::errc::resource_unavailable_try_again) throw;
    }
  }

  bool interrupted() const { return control_.interrupted && control_.interrupted(); }

  // A deferred chain runs on the driver's thread, so it polls the caller
  // itself, no more often than the waiting driver would.
  bool stop_after_poll() {
    if (!stop_.load() && Clock::now() >= next_poll_) {
      next_poll_ = Clock::now() + kPollPeriod;
      if (interrupted()) stop_.store(true);
    }
    return stop_.load();
  }

  // Also used when a chain failed: the others need not run to the end.
  void stop_and_join() {
    stop_.store(true);
    for (Launched& launched : chains_) {
      if (launched.thread.joinable()) launched.thread.join();
    }
  }

  const ChainTask& task_;
  const FitControl& control_;
  std::atomic<bool> stop_{false};
  Clock::time_point next_poll_ = Clock::now();
  std::vector<Launched> chains_;
};

}  // namespace

std::vector<SampleState> run_chains(std::int32_t num_chains, std::size_t expected_samples,
                                    const ChainTask& task, const FitControl& control) {
  Samples samples;
  samples.reserve(expected_samples);
  ChainThreads chains(num_chains, task, control);
  for (std::int32_t chain = 0; chain < num_chains; ++chain) {
    Samples chain_samples = chains.collect(chain);
    samples.insert(samples.end(), std::make_move_iterator(chain_samples.begin()),
                   std::make_move_iterator(chain_samples.end()));
  }
  return samples;
}

}  // namespace vorn
