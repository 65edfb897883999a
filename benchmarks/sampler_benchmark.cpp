// The sampler's hot paths on planted-partition graphs: one single-node
// proposal, one whole sweep and the end-of-sweep check, for every combination
// of node count, mean degree and group count; one sweep and one parameter move
// at 10 to 10,000 groups; and one chain against two chains running side by
// side on their own threads.
//
// Benchmark names read "<kind>/N:<nodes>/degree:<mean degree>/K:<groups>";
// benchmarks/report.py turns the JSON output into the table of benchmarks/run.sh.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "numeric/random.hpp"
#include "sampler/mcmc.hpp"

namespace vorn::bench {
namespace {

struct GraphShape {
  std::int32_t nodes = 0;
  std::int32_t mean_degree = 0;
  std::int32_t groups = 0;
  bool operator==(const GraphShape&) const = default;
  std::string name() const {
    return "N:" + std::to_string(nodes) + "/degree:" + std::to_string(mean_degree) +
           "/K:" + std::to_string(groups);
  }
};

// A fixed generator (splitmix64), so the graphs do not depend on the standard
// library's distributions.
class SplitMix {
 public:
  explicit SplitMix(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound); the modulo bias is irrelevant here.
  std::int32_t below(std::int32_t bound) {
    return static_cast<std::int32_t>(next() % static_cast<std::uint64_t>(bound));
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }

 private:
  std::uint64_t state_;
};

// Share of edge ends that stay inside their planted group.
constexpr double kWithinGroupShare = 0.8;

struct PlantedGraph {
  Adjacency adjacency;
  std::vector<std::int32_t> planted;
};

// Node i sits in planted group i mod K. Each of the N * degree / 2 edges joins
// a uniformly drawn node to a partner from its own group (with probability
// kWithinGroupShare) or from anywhere; a repeated pair adds to its weight.
PlantedGraph planted_graph(const GraphShape& shape) {
  SplitMix random(0x5eed0000ULL + static_cast<std::uint64_t>(shape.nodes) * 131 +
                  static_cast<std::uint64_t>(shape.mean_degree) * 7 +
                  static_cast<std::uint64_t>(shape.groups));
  PlantedGraph graph{Adjacency(static_cast<std::size_t>(shape.nodes)),
                     std::vector<std::int32_t>(static_cast<std::size_t>(shape.nodes))};
  for (std::int32_t i = 0; i < shape.nodes; ++i) {
    graph.planted[static_cast<std::size_t>(i)] = i % shape.groups;
  }
  const std::int64_t edges = std::int64_t{shape.nodes} * shape.mean_degree / 2;
  for (std::int64_t e = 0; e < edges; ++e) {
    const std::int32_t u = random.below(shape.nodes);
    std::int32_t v = u;
    while (v == u) {
      if (random.unit() < kWithinGroupShare) {
        const std::int32_t group = u % shape.groups;
        const std::int32_t members = (shape.nodes - group + shape.groups - 1) / shape.groups;
        v = group + shape.groups * random.below(members);
      } else {
        v = random.below(shape.nodes);
      }
    }
    graph.adjacency[static_cast<std::size_t>(u)][v] += 1.0;
    graph.adjacency[static_cast<std::size_t>(v)][u] += 1.0;
  }
  return graph;
}

// Proposals of burn-in, spread over whole sweeps (at least one), before any
// figure is taken: the parameters start away from their steady state.
constexpr std::int64_t kBurnInProposals = 200000;

MCMC burned_in(const GraphShape& shape) {
  PlantedGraph graph = planted_graph(shape);
  // The default model: assortative, both variations free, degree correction
  // 0.5 held fixed, densities estimated from the starting partition.
  MCMC sampler(std::move(graph.adjacency), std::move(graph.planted), shape.groups, false, true, 0.5,
               false, 0.5, false, 0.5, true, 1, -1.0, -1.0);
  const std::int64_t sweeps = std::max<std::int64_t>(1, kBurnInProposals / shape.nodes);
  for (std::int64_t i = 0; i < sweeps; ++i) sampler.MCMC_sweep(1.0);
  return sampler;
}

// A large graph takes seconds to build, so the benchmarks of one shape share
// one sampler, kept until another shape is asked for.
MCMC& shared_sampler(const GraphShape& shape) {
  static GraphShape cached;
  static std::unique_ptr<MCMC> sampler;
  if (!sampler || !(cached == shape)) {
    sampler.reset();
    sampler = std::make_unique<MCMC>(burned_in(shape));
    cached = shape;
  }
  return *sampler;
}

constexpr int kProposalsPerIteration = 1000;

void run_proposals(benchmark::State& state, MCMC& sampler) {
  for (auto _ : state) {
    for (int i = 0; i < kProposalsPerIteration; ++i) sampler.propose_single_site_move();
  }
  state.SetItemsProcessed(state.iterations() * kProposalsPerIteration);
  state.counters["groups"] =
      benchmark::Counter(sampler.num_groups, benchmark::Counter::kAvgThreads);
}

void single_site_proposals(benchmark::State& state, GraphShape shape) {
  run_proposals(state, shared_sampler(shape));
}

void whole_sweeps(benchmark::State& state, GraphShape shape) {
  MCMC& sampler = shared_sampler(shape);
  for (auto _ : state) sampler.MCMC_sweep(1.0);
  state.SetItemsProcessed(state.iterations() * shape.nodes);
  state.counters["groups"] = sampler.num_groups;
}

void end_of_sweep_checks(benchmark::State& state, GraphShape shape) {
  MCMC& sampler = shared_sampler(shape);
  for (auto _ : state) sampler.check_state_bookkeeping(true);
  state.counters["groups"] = sampler.num_groups;
}

// Every thread runs its own chain, a copy of one burned-in sampler; the rate
// reported is that of all chains together.
const GraphShape kChainsShape{10000, 20, 10};

void parallel_chains(benchmark::State& state) {
  static const MCMC base = burned_in(kChainsShape);
  MCMC chain = base;
  reseed_rng(static_cast<std::uint32_t>(state.thread_index()) + 1);
  run_proposals(state, chain);
}

// Many groups on the graph of a user-sized fit (10^4 nodes, 10^5 edges, ten
// planted groups): the sampler starts from node i in group i mod K, without
// burn-in, so that K holds.
const GraphShape kManyGroupsGraph{10000, 20, 10};

MCMC with_groups(std::int32_t groups) {
  static const PlantedGraph graph = planted_graph(kManyGroupsGraph);
  std::vector<std::int32_t> partition(static_cast<std::size_t>(kManyGroupsGraph.nodes));
  for (std::int32_t i = 0; i < kManyGroupsGraph.nodes; ++i)
    partition[static_cast<std::size_t>(i)] = i % groups;
  return MCMC(graph.adjacency, std::move(partition), groups, false, true, 0.5, false, 0.5, false,
              0.5, true, 1, -1.0, -1.0);
}

void sweep_with_groups(benchmark::State& state, std::int32_t groups) {
  const MCMC start = with_groups(groups);
  for (auto _ : state) {
    state.PauseTiming();
    MCMC sampler = start;  // each sweep from K groups: sweeps merge groups away
    state.ResumeTiming();
    sampler.MCMC_sweep(1.0);
  }
  state.counters["groups"] = start.num_groups;
}

void parameter_move_with_groups(benchmark::State& state, std::int32_t groups) {
  MCMC sampler = with_groups(groups);
  for (auto _ : state) sampler.propose_parameter_move();
  state.counters["groups"] = sampler.num_groups;
}

void register_all() {
  constexpr std::int32_t kNodeCounts[] = {1000, 10000, 100000, 1000000};
  constexpr std::int32_t kMeanDegrees[] = {5, 20};
  constexpr std::int32_t kGroupCounts[] = {2, 10, 50};
  for (const std::int32_t nodes : kNodeCounts) {
    for (const std::int32_t degree : kMeanDegrees) {
      for (const std::int32_t groups : kGroupCounts) {
        const GraphShape shape{nodes, degree, groups};
        benchmark::RegisterBenchmark(("proposal/" + shape.name()).c_str(), single_site_proposals,
                                     shape)
            ->MinTime(0.3)
            ->Unit(benchmark::kNanosecond);
        auto* sweep =
            benchmark::RegisterBenchmark(("sweep/" + shape.name()).c_str(), whole_sweeps, shape)
                ->Unit(benchmark::kMillisecond);
        // A sweep of a million nodes takes seconds: few repetitions there.
        if (nodes >= 1000000) {
          sweep->Iterations(1);
        } else if (nodes >= 100000) {
          sweep->Iterations(3);
        } else {
          sweep->MinTime(0.5);
        }
        benchmark::RegisterBenchmark(("check/" + shape.name()).c_str(), end_of_sweep_checks, shape)
            ->MinTime(0.3)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  for (const std::int32_t groups : {10, 100, 1000, 10000}) {
    const std::string shape =
        GraphShape{kManyGroupsGraph.nodes, kManyGroupsGraph.mean_degree, groups}.name();
    // At thousands of groups a sweep takes seconds to minutes: one is enough.
    benchmark::RegisterBenchmark(("groups_sweep/" + shape).c_str(), sweep_with_groups, groups)
        ->Iterations(groups >= 1000 ? 1 : 3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("groups_parameter_move/" + shape).c_str(),
                                 parameter_move_with_groups, groups)
        ->MinTime(0.3)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark(("chains/" + kChainsShape.name()).c_str(), parallel_chains)
      ->Threads(1)
      ->Threads(2)
      ->MinTime(1.0)
      ->UseRealTime()
      ->Unit(benchmark::kNanosecond);
}

}  // namespace
}  // namespace vorn::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vorn::bench::register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
