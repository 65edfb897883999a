/*
 * Drives run_chains with small fake chain tasks that sleep, fail or wait for a stop request, so
 * that its threading can be checked without a sampler. The tests cover the order of the gathered
 * samples, which exception reaches the caller, and how a failure or an interruption spreads to the
 * other chains through stop_requested.
 */
#include "driver/chain_runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace vorn {
namespace {

using namespace std::chrono_literals;

std::vector<SampleState> samples_of(std::int32_t chain, int count) {
  SampleState sample;
  sample.chain_id = chain;
  return std::vector<SampleState>(static_cast<std::size_t>(count), sample);
}

TEST(RunChains, GathersSamplesInChainOrderWhateverOrderChainsFinishIn) {
  const ChainTask task = [](std::int32_t chain, const std::function<bool()>&) {
    // Sleeps of 60, 40 and 20 ms make chain 2 finish first, so samples gathered in order of
    // completion would fail the check.
    std::this_thread::sleep_for((3 - chain) * 20ms);
    return samples_of(chain, 2);
  };
  std::vector<std::int32_t> chain_ids;
  for (const SampleState& sample : run_chains(3, 6, task, {})) chain_ids.push_back(sample.chain_id);
  EXPECT_EQ(chain_ids, (std::vector<std::int32_t>{0, 0, 1, 1, 2, 2}));
}

TEST(RunChains, RethrowsTheLowestFailingChainOnlyOnceEveryChainHasEnded) {
  std::atomic<int> running{0};
  const ChainTask task = [&](std::int32_t chain, const std::function<bool()>&) {
    ++running;
    // Chain 1 fails later than chain 2; chain 3 ignores any request to stop.
    std::this_thread::sleep_for(chain == 1 ? 100ms : chain == 3 ? 300ms : 10ms);
    --running;
    if (chain == 1 || chain == 2) throw std::runtime_error("chain " + std::to_string(chain));
    return samples_of(chain, 1);
  };
  try {
    run_chains(4, 4, task, {});
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "chain 1");
  }
  // Chain 3 is still asleep when chains 2 and 1 fail, so a zero here shows that run_chains waited
  // for it. The tasks also hold references to locals of this test, which must outlive them.
  EXPECT_EQ(running.load(), 0);
}

// Waits for a request to stop, giving up after a few seconds, and says
// whether the request came.
bool stopped_on_request(const std::function<bool()>& stop_requested) {
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (stop_requested()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST(RunChains, AFailureAsksTheOtherChainsToStop) {
  std::atomic<int> stopped{0};
  const ChainTask task =
      [&](std::int32_t chain,
          const std::function<bool()>& stop_requested) -> std::vector<SampleState> {
    if (chain == 0) throw std::runtime_error("chain 0");
    if (stopped_on_request(stop_requested)) ++stopped;
    // The stopped chains end with an exception too, and the caller must still get the
    // runtime_error that started it all.
    throw FitInterrupted();
  };
  EXPECT_THROW(run_chains(3, 3, task, {}), std::runtime_error);
  EXPECT_EQ(stopped.load(), 2);
}

TEST(RunChains, AnInterruptionStopsEveryChainPromptly) {
  std::atomic<int> stopped{0};
  const ChainTask task =
      [&](std::int32_t, const std::function<bool()>& stop_requested) -> std::vector<SampleState> {
    if (stopped_on_request(stop_requested)) ++stopped;
    throw FitInterrupted();
  };
  const auto start = std::chrono::steady_clock::now();
  int polls = 0;
  // True on the third poll only. The count checked below shows that one true answer is enough and
  // that the control is not asked again.
  const FitControl control{[&] { return ++polls == 3; }};
  EXPECT_THROW(run_chains(3, 3, task, control), FitInterrupted);
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(stopped.load(), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace vorn
