/*
 * Checks the text of the progress display, first as single lines from progress_line and then as
 * the whole stderr output of display_progress for a prepared ProgressState. Each line starts with
 * a carriage return so that it overwrites the one before, and only the last line of a phase ends
 * in a newline.
 */
#include "driver/progress.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

TEST(ProgressLine, PadsLabelAndNumbersToTheirMinimumWidths) {
  struct Case {
    const char* label;
    std::int64_t done;
    std::int64_t total;
    std::string line;
  };
  // Percentages are cut, not rounded: 2 of 3 is 66.7 and shows 66. A zero total shows 100 without
  // a division, and the last row needs counts wider than 32 bits.
  const Case cases[] = {
      {"Warmup:", 0, 200, "\rWarmup:         0 /    200 [  0%]"},
      {"Warmup:", 200, 200, "\rWarmup:       200 /    200 [100%]"},
      {"Warmup:", 1, 3, "\rWarmup:         1 /      3 [ 33%]"},
      {"Sampling:", 2, 3, "\rSampling:       2 /      3 [ 66%]"},
      {"Sampling:", 0, 0, "\rSampling:       0 /      0 [100%]"},
      {"Sampling:", 1234567, 2469134, "\rSampling:  1234567 / 2469134 [ 50%]"},
      {"Warmup:", 4294967294, 4294967296, "\rWarmup:    4294967294 / 4294967296 [ 99%]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progress_line(c.label, c.done, c.total), c.line);
  }
  // One carriage return, then 11 for the label, 6 + 3 + 6 for the counts and their separator, and
  // 7 for the blank and bracket.
  EXPECT_EQ(progress_line("Warmup:", 0, 200).size(), 1u + 33u);
}

std::string displayed(const ProgressState& progress) {
  ::testing::internal::CaptureStderr();
  display_progress(progress);
  return ::testing::internal::GetCapturedStderr();
}

TEST(DisplayProgress, EachPhaseStartsAtZeroShowsTheCountAndEndsFullWhenDone) {
  ProgressState progress;
  progress.warmup_total = 3;
  progress.warmup_done = 1;
  progress.sample_total = 4;
  progress.samples_done = 2;
  // With done set, both phases close at their totals although the counts stand at 1 of 3 and 2 of
  // 4.
  progress.done = true;
  EXPECT_EQ(displayed(progress),
            "\rWarmup:         0 /      3 [  0%]"
            "\rWarmup:         1 /      3 [ 33%]"
            "\rWarmup:         3 /      3 [100%]\n"
            "\rSampling:       0 /      4 [  0%]"
            "\rSampling:       2 /      4 [ 50%]"
            "\rSampling:       4 /      4 [100%]\n");
}

TEST(DisplayProgress, PhasesEndOnTheirCountsAndNoWarmUpMeansNoWarmUpLine) {
  ProgressState progress;
  progress.sample_total = 2;
  progress.samples_done = 2;
  // done is not set here; the full count ends the phase, so 2 / 2 appears once as the count and
  // once as the closing line.
  EXPECT_EQ(displayed(progress),
            "\rSampling:       0 /      2 [  0%]"
            "\rSampling:       2 /      2 [100%]"
            "\rSampling:       2 /      2 [100%]\n");
}

}  // namespace
}  // namespace vorn
