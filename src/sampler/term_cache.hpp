#pragma once
// What a sampler keeps only to spare itself recomputation. None of it is part
// of the chain's state: every value held equals what the from-scratch formulas
// give, bit for bit.

#include <optional>

#include "numeric/neg_binom_memo.hpp"
#include "sampler/degree_terms.hpp"
#include "sampler/node_move.hpp"
#include "sampler/state_pieces.hpp"

namespace vorn {

struct TermCache {
  NegBinomMemo within;   // H_M pieces of within-group pairs (concentration_in)
  NegBinomMemo between;  // H_M pieces of between-group pairs (concentration_out)
  StatePieces pieces;
  NodeMoveScratch move_scratch;
  DegreeTerms degree_terms;                   // node terms of H_k
  std::optional<double> adjacency_node_part;  // node part of H_A_G_k_M_b, once computed
};

}  // namespace vorn
