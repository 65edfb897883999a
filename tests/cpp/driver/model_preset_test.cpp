/*
 * Checks how resolve_model_preset turns a model name and a degree-correction flag into a complete
 * set of model parameters. A table of expected rows is walked with both flag values, further cases
 * vary the letter case, and names outside the accepted list must raise std::invalid_argument with
 * an exact message. Variations that have no preset number come back as NaN, so the table holds a
 * sentinel that expect_variation translates.
 */
#include "driver/model_preset.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace vorn {
namespace {

// NaN is unequal even to itself, so it cannot be looked up with ==. The real entries are 0.0 or
// 0.5, so -1.0 cannot be mistaken for one.
constexpr double kDrawn = -1.0;  // stands for NaN in the table below

struct PresetCase {
  const char* name;
  bool assortative;
  double variation_in;
  bool variation_in_fixed;
  double variation_out;
  bool variation_out_fixed;
  bool degree_correction_fixed;
};

// Exact comparison is enough because 0.0 and 0.5 have exact binary forms.
void expect_variation(double actual, double expected) {
  if (expected == kDrawn) {
    EXPECT_TRUE(std::isnan(actual));
  } else {
    EXPECT_EQ(actual, expected);
  }
}

TEST(ModelParameters, EveryNameResolvesToItsRowAndTheArgumentSetsTheDegreeCorrection) {
  const PresetCase cases[] = {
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
  };
  for (const PresetCase& c : cases) {
    // The flag moves only the value, 0.5 or 0.0; whether that value is fixed comes from the row
    // and must be the same in both passes.
    for (const bool degree_correction : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (degree_correction ? " corrected" : " uncorrected"));
      const ModelParameters preset = resolve_model_preset(c.name, degree_correction);
      EXPECT_EQ(preset.assortative, c.assortative);
      expect_variation(preset.variation_in, c.variation_in);
      EXPECT_EQ(preset.variation_in_fixed, c.variation_in_fixed);
      expect_variation(preset.variation_out, c.variation_out);
      EXPECT_EQ(preset.variation_out_fixed, c.variation_out_fixed);
      EXPECT_EQ(preset.degree_correction, degree_correction ? 0.5 : 0.0);
      EXPECT_EQ(preset.degree_correction_fixed, c.degree_correction_fixed);
    }
  }
}

TEST(ModelParameters, NamesMatchInAnyLetterCase) {
  for (const char* name : {"VORN", "Traditional_Sbm", "traditional_SBM", "TRADITIONAL_GDCSBM"}) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(resolve_model_preset(name, true));
  }
  // This is the one row whose degree correction is not fixed, so the check shows that the odd
  // spelling reached its own row and not merely some row.
  EXPECT_FALSE(resolve_model_preset("Traditional_GdcSbm", true).degree_correction_fixed);
  EXPECT_EQ(resolve_model_preset("HYBRID_vorn", true).variation_out, 0.0);
}

TEST(ModelParameters, UnknownNamesAreReportedUnchangedWithTheAcceptedList) {
  const std::string accepted =
      "'. Accepted: vorn, general_canonical, general_unified, simple_vorn, general_vorn, "
      "hybrid_vorn, planted_partition, traditional_SBM, traditional_DCSBM, traditional_GDCSBM, "
      "microcanonical_SBM, microcanonical_DCSBM";
  // Neither blanks nor partial names are forgiven, and the message must echo the bytes as given.
  for (const std::string name : {"", " vorn", "vorn ", "SBM", "vörn"}) {
    SCOPED_TRACE("'" + name + "'");
    try {
      resolve_model_preset(name, true);
      // Reached only if nothing was thrown; the failure is not fatal, so the remaining names still
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), "unknown model '" + name + accepted);
    }
  }
}

}  // namespace
}  // namespace vorn
