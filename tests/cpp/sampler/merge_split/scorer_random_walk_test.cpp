// The merge-split engine's scorer over long random walks: every change it
// scores or makes (single-node moves made and only scored, merges made and
// only scored, two-group runs as a split makes them, estimated runs) is
// checked against the terms from scratch before and after it.
//
// The scorer keeps per-group size shifts, which a change must mark stale in
// every group whose pairs it touched. A missing mark shows only when a group
// away from the change had its shifts recomputed before it and is scored
// after it, with no refresh in between: that takes tens of groups, hubs and
// many changes between refreshes (a sweep ends on fresh terms). And a made
// move reads the same shifts as its own score, so only a score from scratch
// sees them stale.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "block_fixtures.hpp"
#include "numeric/random.hpp"

namespace vorn::test {
namespace {

struct GraphRecipe {
  const char* name;
  std::int32_t communities;
  std::int32_t community_size;
  double p_in;
  double p_out;
  std::int32_t hubs;  // nodes 0 .. hubs - 1, each joined to a share of the others
  double hub_reach;
  std::int32_t max_weight;  // parallel edges: weights drawn from 1 .. max_weight
  std::int32_t self_loops;  // and one more node whose only edge is a self-loop
  std::int32_t isolated;
  std::int32_t start_groups;
  std::uint32_t seed;
};

// Communities joined densely inside and sparsely between, hubs over them,
// self-loops on random nodes, a node with a self-loop alone and isolated
// nodes at the end. Weights are whole: a self-loop is stored with twice its
// weight, and only an even count splits into within-group edge ends.
NamedGraph graph_of(const GraphRecipe& recipe, std::vector<std::int32_t>& start) {
  Engine engine(recipe.seed);
  const std::int32_t joined = recipe.communities * recipe.community_size;
  const std::int32_t lone_loop = recipe.self_loops > 0 ? 1 : 0;
  NamedGraph graph{recipe.name, joined + lone_loop + recipe.isolated, {}};
  const auto weight = [&] {
    return static_cast<double>(uniform_int(engine, 1, recipe.max_weight));
  };
  for (std::int32_t i = 0; i < joined; ++i) {
    for (std::int32_t j = i + 1; j < joined; ++j) {
      const bool inside = i / recipe.community_size == j / recipe.community_size;
      if (uniform_random(engine) < (inside ? recipe.p_in : recipe.p_out)) {
        graph.edges.push_back({i, j, weight()});
      }
    }
  }
  // A hub's edge may repeat one above: the two add up.
  for (std::int32_t hub = 0; hub < recipe.hubs; ++hub) {
    for (std::int32_t v = 0; v < joined; ++v) {
      if (v != hub && uniform_random(engine) < recipe.hub_reach) {
        graph.edges.push_back({hub, v, weight()});
      }
    }
  }
  for (std::int32_t k = 0; k < recipe.self_loops; ++k) {
    const std::int32_t node = uniform_int(engine, 0, joined - 1);
    graph.edges.push_back({node, node, weight()});
  }
  if (lone_loop != 0) graph.edges.push_back({joined, joined, weight()});
  start.resize(static_cast<std::size_t>(graph.num_nodes));
  for (std::int32_t& label : start) label = uniform_int(engine, 0, recipe.start_groups - 1);
  return graph;
}

const std::vector<GraphRecipe>& recipes() {
  static const std::vector<GraphRecipe> table = {
      {"communities_hubs_loops", 24, 6, 0.35, 0.01, 2, 0.4, 3, 12, 6, 30, 11},
      {"sparse_many_groups", 40, 5, 0.3, 0.004, 1, 0.6, 1, 5, 10, 45, 12},
      {"dense_heavy_weights", 12, 7, 0.6, 0.05, 3, 0.25, 6, 10, 2, 20, 13},
      // One hub joined to everyone: its group's row holds every group.
      {"star_over_noise", 15, 6, 0.2, 0.02, 1, 1.0, 2, 4, 3, 25, 14},
  };
  return table;
}

struct NamedParameters {
  const char* name;
  ModelParameters parameters;
};

const std::vector<NamedParameters>& parameter_sets() {
  static const std::vector<NamedParameters> table = [] {
    const ModelParameters finite = fixed_parameters();
    // Poisson-like H_M and multinomial H_k: a pair's term then splits into
    // parts of either group, so a group's shifts do not read its neighbours'
    // sizes and a missing stale mark cannot show; the rest still can.
    ModelParameters limit = finite;
    limit.variation_in = 0.0;
    limit.variation_out = 0.0;
    limit.degree_correction = 0.0;
    ModelParameters pooled = finite;  // one density for both kinds of pairs
    pooled.assortative = false;
    return std::vector<NamedParameters>{{"finite", finite}, {"limit", limit}, {"pooled", pooled}};
  }();
  return table;
}

// What a weight means in a walk: the count reading, or a weight model over a
// structure of one count per edge (a self-loop's stored weight is its datum).
struct WalkCase {
  std::size_t graph;
  std::size_t parameters;
  WeightKind weights = WeightKind::count;
};

std::string case_name(const WalkCase& c) {
  std::string name =
      std::string(recipes()[c.graph].name) + "_" + parameter_sets()[c.parameters].name;
  if (c.weights != WeightKind::count) {
    for (const char ch : weight_kind_name(c.weights)) name += ch == '-' ? '_' : ch;
  }
  return name;
}

void PrintTo(const WalkCase& c, std::ostream* out) { *out << case_name(c); }

// Every state of these walks is built here, so that what the state is built
// from can grow in one place.
BlockState walk_state(const NamedGraph& graph, const std::vector<std::int32_t>& partition,
                      const ModelParameters& parameters, WeightKind weights) {
  if (weights == WeightKind::count) return BlockState(table_of(graph), partition, parameters);
  const Adjacency maps = adjacency_of(graph);
  std::vector<double> values;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    for (const auto& [j, w] : maps[i]) {
      if (static_cast<std::size_t>(j) >= i) values.push_back(w);
    }
  }
  return BlockState(NeighborTable(maps, graph.num_nodes, EdgeCounting::one_per_edge), partition,
                    parameters, WeightModel(weights, values));
}

// The terms from scratch of any partition of the walk's graph, from a state
// of its own that is given the partition anew (its group sizes recounted), so
// that nothing of the walk's bookkeeping enters them.
class Scratch {
 public:
  Scratch(const NamedGraph& graph, const BlockState& walked, WeightKind weights)
      : probe_(walk_state(graph, walked.compact_partition(), walked.parameters(), weights)) {}

  BlockTerms of(const std::vector<std::int32_t>& labels) {
    probe_.assign_partition(labels);
    return probe_.terms_from_scratch();
  }

 private:
  BlockState probe_;
};

std::vector<std::int32_t> labels_of(const BlockState& state) {
  std::vector<std::int32_t> labels(static_cast<std::size_t>(state.num_nodes()));
  for (std::int32_t i = 0; i < state.num_nodes(); ++i) labels[at(i)] = state.group_of(i);
  return labels;
}

// Sums of a few thousand nats round off far below this; a stale shift is off
// by a pair term's change, orders above it.
constexpr double kTolerance = 1e-6;

double tolerance_for(double magnitude) {
  return kTolerance * std::max(1.0, std::abs(magnitude) / 1000.0);
}

// What the walk covered, so that a walk that stopped reaching a kind of
// change says so.
struct Coverage {
  int moves_to_free = 0;
  int emptying_moves = 0;
  int merges = 0;
  int two_group_runs = 0;
  int estimated_runs = 0;
};

class ScorerRandomWalk : public ::testing::TestWithParam<WalkCase> {
 protected:
  static constexpr int kSteps = 3000;
  static constexpr int kTermsEvery = 40;

  void SetUp() override {
    const GraphRecipe& recipe = recipes()[GetParam().graph];
    graph_ = graph_of(recipe, start_);
    state_.emplace(walk_state(graph_, start_, parameter_sets()[GetParam().parameters].parameters,
                              GetParam().weights));
    scratch_.emplace(graph_, *state_, GetParam().weights);
    engine_.seed(recipe.seed * 7919u + static_cast<std::uint32_t>(GetParam().parameters));
    low_groups_ = recipe.start_groups / 2;
    high_groups_ = recipe.start_groups * 3 / 2;
    current_ = scratch_->of(labels_of(*state_));
  }

  BlockState& state() { return *state_; }

  std::int32_t random_node() { return uniform_int(engine_, 0, state().num_nodes() - 1); }

  // Mostly the group of one of the node's neighbours, else any node's.
  std::int32_t group_near(std::int32_t node) {
    const auto entries = state().graph().of(node);
    if (!entries.empty() && uniform_int(engine_, 0, 2) != 0) {
      const auto pick = uniform_int(engine_, 0, static_cast<std::int32_t>(entries.size()) - 1);
      return state().group_of(entries[at(pick)].node);
    }
    return state().group_of(random_node());
  }

  // A free slot now and then, more often when groups are few.
  std::int32_t target_for(std::int32_t node) {
    const double free_share = state().num_groups() < low_groups_ ? 0.5 : 0.1;
    if (uniform_random(engine_) < free_share) {
      const std::int32_t slot = state().free_group();
      if (slot >= 0) return slot;
    }
    return group_near(node);
  }

  // Another group, mostly one sharing edges with `group`; `group` itself
  // when none was found.
  std::int32_t partner_of(std::int32_t group) {
    const auto& members = state().members(group);
    const std::int32_t node =
        members[at(uniform_int(engine_, 0, static_cast<std::int32_t>(members.size()) - 1))];
    const std::int32_t near = group_near(node);
    return near != group ? near : state().group_of(random_node());
  }

  void expect_delta(double delta, const BlockTerms& before, const BlockTerms& after,
                    const char* change) {
    const double expected = after.total() - before.total();
    EXPECT_NEAR(delta, expected, tolerance_for(after.total()))
        << change << " at step " << step_ << ", off by " << delta - expected;
  }

  void expect_running_terms(const char* where) {
    const BlockTerms& t = state().terms();
    const double tolerance = tolerance_for(current_.total());
    EXPECT_NEAR(t.H_b, current_.H_b, tolerance) << where << " at step " << step_;
    EXPECT_NEAR(t.H_M, current_.H_M, tolerance) << where << " at step " << step_;
    EXPECT_NEAR(t.H_k, current_.H_k, tolerance) << where << " at step " << step_;
    EXPECT_NEAR(t.H_A_G_k_M_b, current_.H_A_G_k_M_b, tolerance) << where << " at step " << step_;
    EXPECT_NEAR(t.H_w, current_.H_w, tolerance) << where << " at step " << step_;
  }

  // The walk's partition changed by `delta`: its terms from scratch follow.
  void expect_made(double delta, const char* change) {
    const BlockTerms before = current_;
    current_ = scratch_->of(labels_of(state()));
    expect_delta(delta, before, current_, change);
  }

  void made_move() {
    const std::int32_t node = random_node();
    const std::int32_t target = target_for(node);
    const std::int32_t r = state().group_of(node);
    const bool empties = state().size_of(r) == 1 && target != r;
    const bool to_free = state().size_of(target) == 0;
    const double delta = state().move_node(node, target);
    expect_made(delta, "made move");
    probe_next_to(target, "scored move next to a made move's target");
    probe_next_to(r, "scored move next to a made move's origin");
    coverage_.moves_to_free += to_free ? 1 : 0;
    coverage_.emptying_moves += empties ? 1 : 0;
  }

  void scored_move(std::int32_t node, const char* change) {
    const std::int32_t target = target_for(node);
    std::vector<std::int32_t> labels = labels_of(state());
    labels[at(node)] = target;
    expect_delta(state().move_delta(node, target), current_, scratch_->of(labels), change);
  }

  // The groups sharing edges with g, whose pairs with g a change of g just
  // changed, read fresh shifts only if the change marked theirs stale: a
  // move out of one of them is scored right away.
  void probe_next_to(std::int32_t g, const char* change) {
    next_to_.clear();
    state().row(g).for_each([&](std::int32_t x, std::int32_t) { next_to_.push_back(x); });
    if (next_to_.empty()) return;
    const std::int32_t x =
        next_to_[at(uniform_int(engine_, 0, static_cast<std::int32_t>(next_to_.size()) - 1))];
    const auto& members = state().members(x);
    scored_move(members[at(uniform_int(engine_, 0, static_cast<std::int32_t>(members.size()) - 1))],
                change);
  }

  void merge(bool make) {
    const std::int32_t from = state().group_of(random_node());
    const std::int32_t into = partner_of(from);
    if (into == from) return;
    if (!make) {
      std::vector<std::int32_t> labels = labels_of(state());
      for (std::int32_t& label : labels) label = label == from ? into : label;
      expect_delta(state().merge_delta(from, into), current_, scratch_->of(labels), "scored merge");
      return;
    }
    const double delta = state().merge_groups(from, into);
    expect_made(delta, "made merge");
    probe_next_to(into, "scored move next to a merge");
    ++coverage_.merges;
  }

  // A split's run: r and a free slot, or a merge's replay: r and another
  // group. Half the nodes go over, a sweep or two moves some back, the
  // shifts recomputed between; the terms are exact again at the end.
  void two_group_run() {
    const std::int32_t r = state().group_of(random_node());
    const std::int32_t free = state().free_group();
    const bool split =
        free >= 0 && state().num_groups() < high_groups_ && uniform_int(engine_, 0, 2) != 0;
    const std::int32_t b = split ? free : partner_of(r);
    if (b == r) return;
    std::vector<std::int32_t> nodes = state().members(r);
    nodes.insert(nodes.end(), state().members(b).begin(), state().members(b).end());
    std::sort(nodes.begin(), nodes.end());

    const double before = state().description_length();
    state().start_two_group_moves(r, b);
    // Right after the shifts are recomputed an estimated score is exact.
    const std::int32_t first =
        nodes[at(uniform_int(engine_, 0, static_cast<std::int32_t>(nodes.size()) - 1))];
    const std::int32_t other = state().group_of(first) == r ? b : r;
    std::vector<std::int32_t> labels = labels_of(state());
    labels[at(first)] = other;
    expect_delta(state().estimated_move_delta(first, other), current_, scratch_->of(labels),
                 "first estimated move of a two-group run");

    const int sweeps = uniform_int(engine_, 1, 3);
    for (int sweep = 0; sweep < sweeps; ++sweep) {
      if (sweep > 0) state().recompute_two_group_shifts(r, b);
      for (const std::int32_t node : nodes) {
        const std::int32_t there = state().group_of(node) == r ? b : r;
        const double estimate = state().estimated_move_delta(node, there);
        EXPECT_TRUE(std::isfinite(estimate)) << "step " << step_;
        if (uniform_int(engine_, 0, 1) == 0) state().move_node_estimated(node, there);
      }
    }
    state().end_two_group_moves(r, b);
    expect_made(state().description_length() - before, "two-group run");
    expect_running_terms("after a two-group run");
    probe_next_to(r, "scored move next to a two-group run");
    probe_next_to(b, "scored move next to a two-group run");
    ++coverage_.two_group_runs;
  }

  // Estimated moves among all groups, ended by a refresh: rare, since the
  // refresh makes every shift fresh and so hides whatever went stale before.
  void estimated_run() {
    const double before = state().description_length();
    state().start_estimated_moves();
    for (int k = 0; k < state().num_nodes() / 4; ++k) {
      const std::int32_t node = random_node();
      state().move_node_estimated(node, state().group_of(random_node()));
    }
    state().refresh_terms();
    expect_made(state().description_length() - before, "estimated run");
    expect_running_terms("after an estimated run");
    ++coverage_.estimated_runs;
  }

  void walk() {
    for (step_ = 0; step_ < kSteps; ++step_) {
      const std::int32_t pick = uniform_int(engine_, 0, 99);
      if (pick < 38) {
        made_move();
      } else if (pick < 60) {
        scored_move(random_node(), "scored move");
      } else if (pick < 76) {
        merge(false);
      } else if (pick < 88) {
        // Merges keep the groups in range against the moves to free slots.
        if (state().num_groups() > low_groups_) merge(true);
      } else if (pick < 99) {
        two_group_run();
      } else {
        estimated_run();
      }
      if (step_ % kTermsEvery == 0) expect_running_terms("running terms");
      if (HasFailure()) return;  // the first fault says it all; the rest follow from it
    }
    expect_running_terms("at the end");
  }

  NamedGraph graph_;
  std::vector<std::int32_t> start_;
  std::vector<std::int32_t> next_to_;
  std::optional<BlockState> state_;
  std::optional<Scratch> scratch_;
  Engine engine_;
  std::int32_t low_groups_ = 0;
  std::int32_t high_groups_ = 0;
  BlockTerms current_;
  int step_ = 0;
  Coverage coverage_;
};

TEST_P(ScorerRandomWalk, EveryChangeMatchesTheTermsFromScratch) {
  walk();
  if (HasFailure()) return;
  EXPECT_GT(coverage_.moves_to_free, 0);
  EXPECT_GT(coverage_.emptying_moves, 0);
  EXPECT_GT(coverage_.merges, 0);
  EXPECT_GT(coverage_.two_group_runs, 0);
  EXPECT_GT(coverage_.estimated_runs, 0);
}

std::vector<WalkCase> walk_cases() {
  std::vector<WalkCase> cases;
  for (std::size_t g = 0; g < recipes().size(); ++g) {
    for (std::size_t p = 0; p < parameter_sets().size(); ++p) cases.push_back({g, p});
    // Each weight model at the first parameter set: the weights' term has no
    // parameter of the block model in it.
    for (const WeightKind weights :
         {WeightKind::exponential, WeightKind::normal, WeightKind::log_normal,
          WeightKind::geometric, WeightKind::poisson}) {
      cases.push_back({g, 0, weights});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Graphs, ScorerRandomWalk, ::testing::ValuesIn(walk_cases()),
                         [](const ::testing::TestParamInfo<WalkCase>& info) {
                           return case_name(info.param);
                         });

}  // namespace
}  // namespace vorn::test
