#pragma once
// A sample's fields by name: the one list that the samples table, the arrays
// of a saved fit and their restoring read, so that a new field of SampleState
// is one new row here. The partition and the block counts, which are not one
// number per sample, are handled apart.

#include <array>
#include <cstdint>
#include <string_view>

#include "results/sample_state.hpp"

namespace vorn {

struct SampleField {
  std::string_view name;
  // Exactly one of the two is set.
  std::int32_t SampleState::*integer = nullptr;
  double SampleState::*real = nullptr;
  // A column of the samples table; the other fields are only stored.
  bool in_table = true;
  // Absent from results saved before the field existed: read as 0 then.
  bool optional = false;
};

// In the order of the samples table's columns (after its "sample_id").
inline constexpr std::array<SampleField, 17> kSampleFields{{
    {"chain_id", &SampleState::chain_id},
    {"description_length", nullptr, &SampleState::description_length},
    {"num_groups", &SampleState::num_groups},
    {"density_in", nullptr, &SampleState::density_in},
    {"density_out", nullptr, &SampleState::density_out},
    {"variation_in", nullptr, &SampleState::variation_in},
    {"variation_out", nullptr, &SampleState::variation_out},
    {"degree_correction", nullptr, &SampleState::degree_correction},
    {"H_b", nullptr, &SampleState::H_b},
    {"H_M", nullptr, &SampleState::H_M},
    {"H_k", nullptr, &SampleState::H_k},
    {"H_A_G_k_M_b", nullptr, &SampleState::H_A_G_k_M_b},
    {"H_A_G_b", nullptr, &SampleState::H_A_G_b},
    {"concentration_in", nullptr, &SampleState::concentration_in, false},
    {"concentration_out", nullptr, &SampleState::concentration_out, false},
    {"degree_correction_concentration", nullptr, &SampleState::degree_correction_concentration,
     false},
    {"H_w", nullptr, &SampleState::H_w, false, true},
}};

}  // namespace vorn
