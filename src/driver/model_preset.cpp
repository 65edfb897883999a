/*
 * Turns a model name into a sampler's starting values and fixed flags by searching a constant
 * table from top to bottom. The caller's name is lowered before the search, the degree-correction
 * argument supplies the one value the table does not hold, and a name without a row ends in an
 * exception quoting it.
 */
#include "driver/model_preset.hpp"

#include <array>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "driver/message_text.hpp"

namespace vorn {
namespace {

// NaN is unequal even to itself, so code looking for this marker has to use std::isnan, not ==.
constexpr double kDrawn = std::numeric_limits<double>::quiet_NaN();

struct PresetRow {
  std::string_view name;
  bool assortative;
  double variation_in;
  bool variation_in_fixed;
  double variation_out;
  bool variation_out_fixed;
  bool degree_correction_fixed;
};

// Keys stay in lower case because the lookup compares them with a lowered name; a capital here
// would make its row unreachable.
constexpr std::array<PresetRow, 12> kPresets{{
    {"vorn", true, kDrawn, false, kDrawn, false, true},
    {"general_canonical", true, kDrawn, false, kDrawn, false, true},
    {"general_unified", true, kDrawn, false, kDrawn, false, true},
    {"simple_vorn", true, 0.5, true, 0.5, true, true},
    {"general_vorn", true, kDrawn, false, kDrawn, false, true},
    {"hybrid_vorn", true, 0.5, true, 0.0, true, true},
    {"planted_partition", true, 0.0, true, 0.0, true, true},
    {"traditional_sbm", false, 0.5, true, 0.5, true, true},
    {"traditional_dcsbm", false, 0.5, true, 0.5, true, true},
    {"traditional_gdcsbm", false, 0.5, true, 0.5, true, false},
    {"microcanonical_sbm", false, 0.5, true, 0.5, true, true},
    {"microcanonical_dcsbm", false, 0.5, true, 0.5, true, true},
}};

// Kept by hand beside the table: a preset added there shows up in the error message only if it is
// added here too.
constexpr std::string_view kAcceptedModels =
    "vorn, general_canonical, general_unified, simple_vorn, general_vorn, hybrid_vorn, "
    "planted_partition, traditional_SBM, traditional_DCSBM, traditional_GDCSBM, "
    "microcanonical_SBM, microcanonical_DCSBM";

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

ModelParameters resolve_model_preset(const std::string& model, bool degree_correction) {
  // Depends on the argument alone, so a row that fixes the degree correction still takes its value
  // from the caller.
  const double start_degree_correction = degree_correction ? 0.5 : 0.0;
  const std::string name = ascii_lower(model);
  for (const PresetRow& row : kPresets) {
    if (row.name == name) {
      // Values are matched by position, so two swapped doubles or flags would still compile.
      return {row.assortative,
              row.variation_in,
              row.variation_in_fixed,
              row.variation_out,
              row.variation_out_fixed,
              start_degree_correction,
              row.degree_correction_fixed};
    }
  }
  throw std::invalid_argument("unknown model '" + message_safe(model) +
                              "'. Accepted: " + std::string(kAcceptedModels));
}

}  // namespace vorn
