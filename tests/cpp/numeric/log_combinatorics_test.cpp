/*
 * Checks the log-space numerics: factorials, binomials, the negative binomial law, log-sum-exp,
 * the conversion between concentration and variation, and the value check that ends the process on
 * a mismatch. Two kinds of comparison are used. EXPECT_EQ demands the same bits where a shortcut,
 * an overload or the memo must agree with a written formula, and EXPECT_NEAR compares with a value
 * known in closed form. Infinite, NaN, zero and negative inputs are part of the contract and have
 * their own rows.
 */
#include "numeric/log_combinatorics.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "numeric/neg_binom_memo.hpp"

namespace vorn {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

// The arguments straddle 2^20, where the table ends. Negative ones give the infinity of lgamma at
// its poles, and the cast to double before adding 1 keeps INT_MAX from overflowing.
TEST(LogFactorial, IsBitIdenticalToLgammaInsideAndOutsideTheTable) {
  for (const int n : {0, 1, 2, 10, 170, 1000, (1 << 20) - 1, 1 << 20, (1 << 20) + 1, 123456789,
                      INT_MAX, -1, -7, INT_MIN}) {
    EXPECT_EQ(log_factorial(n), std::lgamma(static_cast<double>(n) + 1.0)) << n;
  }
  EXPECT_NEAR(log_factorial(5), std::log(120.0), 1e-13);
  EXPECT_TRUE(std::isfinite(log_factorial(INT_MAX)));
}

TEST(LogFactorial2, EvenArguments) {
  struct Case {
    int n;
    double expected;
  };
  // The double factorial takes every second factor: 6!! = 6 * 4 * 2 = 48 and 10!! = 3840.
  for (const Case& c : {Case{0, 0.0}, Case{2, std::log(2.0)}, Case{6, std::log(48.0)},
                        Case{10, std::log(3840.0)}}) {
    SCOPED_TRACE(c.n);
    EXPECT_NEAR(log_factorial2(c.n), c.expected, 1e-13);
  }
  // For even n = 2h, n!! = 2^h * h!, so the log is h ln 2 + lgamma(h + 1). For n = 8, h is 4 and
  // 2^4 * 4! = 384.
  for (const int n : {8, 5000, 1 << 21, INT_MAX - 1}) {
    const int h = n / 2;
    EXPECT_EQ(log_factorial2(n), h * 0.6931471805599453 + std::lgamma(h + 1.0)) << n;
  }
}

// Negative odd numbers matter because -3 % 2 is -1 in C++, so a parity test against 1 would let
// them through.
TEST(LogFactorial2, OddArgumentsThrowWithTheNumber) {
  for (const int n : {3, -3, 1, INT_MAX}) {
    try {
      log_factorial2(n);
      ADD_FAILURE() << "no exception for " << n;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()),
                "log_factorial2 called with odd integer: " + std::to_string(n));
    }
  }
}

// A plain difference of lgamma values would give NaN for several of these n, for example infinity
// minus infinity at -3, so k = 0 has to be settled first. Since -0.0 == 0.0, the sign is checked
// separately.
TEST(LogBinom, ZeroKIsExactlyZeroAndOtherwiseTheCoefficient) {
  for (const double n : {5.0, -3.0, -2.5, kNaN, kInf, 0.0}) {
    EXPECT_EQ(log_binom(n, 0.0), 0.0) << n;
    EXPECT_FALSE(std::signbit(log_binom(n, 0.0))) << n;
  }
  EXPECT_NEAR(log_binom(5, 2), std::log(10.0), 1e-13);
  EXPECT_NEAR(log_binom(10, 3), std::log(120.0), 1e-12);
  EXPECT_NEAR(log_binom(2.5, 1), std::log(2.5), 1e-13);
}

// The arguments are count, mean and concentration. A negative count has probability 0, and a zero
// mean puts all probability on count 0.
TEST(LogNegBinom, IntegerCountCases) {
  EXPECT_EQ(log_neg_binom(-1, 2.0, 3.0), -kInf);
  EXPECT_EQ(log_neg_binom(0, 0.0, 3.0), 0.0);
  EXPECT_EQ(log_neg_binom(2, 0.0, 3.0), -kInf);
  // Concentration 1 is the geometric law: P(k) = (1/(1+mu)) (mu/(1+mu))^k.
  EXPECT_NEAR(log_neg_binom(2, 3.0, 1.0), std::log(9.0 / 64.0), 1e-12);
  // With mu = 3 the factors are 1/4 and 3/4, so a count of 2 gives 1/4 * (3/4)^2 = 9/64 and a
  // count of 0 leaves 1/4.
  EXPECT_NEAR(log_neg_binom(0, 3.0, 1.0), std::log(0.25), 1e-12);
  // Concentrations of zero or below are raised to 1e-12, so these pairs agree to the last bit.
  EXPECT_EQ(log_neg_binom(3, 2.0, 0.0), log_neg_binom(3, 2.0, 1e-12));
  EXPECT_EQ(log_neg_binom(3, 2.0, -5.0), log_neg_binom(3, 2.0, 1e-12));
  // Here the Poisson value k ln(mu) - mu - ln(k!) must hold to 1e-12. Differences of lgamma near
  // 1e13 could not deliver that, as doubles of that size lie about 0.06 apart.
  EXPECT_NEAR(log_neg_binom(3, 2.0, 1e13), 3 * std::log(2.0) - 2.0 - std::log(6.0), 1e-12);
  // A large concentration approaches the Poisson law.
  EXPECT_NEAR(log_neg_binom(3, 2.0, 1e6), 3 * std::log(2.0) - 2.0 - std::log(6.0), 1e-4);
  // NaN has to survive the clamp; std::max(1e-12, NaN), for one, would quietly return 1e-12.
  EXPECT_TRUE(std::isnan(log_neg_binom(3, 2.0, kNaN)));
}

TEST(LogNegBinom, RealCountCases) {
  EXPECT_EQ(log_neg_binom(-0.5, 2.0, 3.0), -kInf);
  EXPECT_EQ(log_neg_binom(0.0, 0.0, 3.0), 0.0);
  EXPECT_EQ(log_neg_binom(0.5, 0.0, 3.0), -kInf);
  // A zero mean is decided before the count is examined, so even a NaN count gives -infinity; with
  // a positive mean the NaN passes through.
  EXPECT_EQ(log_neg_binom(kNaN, 0.0, 3.0), -kInf);
  EXPECT_TRUE(std::isnan(log_neg_binom(kNaN, 2.0, 3.0)));
  // For a real count, lgamma(k + 1) takes the place of ln(k!), here lgamma(3.5).
  EXPECT_NEAR(log_neg_binom(2.5, 2.0, 1e13), 2.5 * std::log(2.0) - 2.0 - std::lgamma(3.5), 1e-12);
  EXPECT_EQ(log_neg_binom(1.5, 2.0, 0.0), log_neg_binom(1.5, 2.0, 1e-12));
  // Whole counts must give the same bits through either overload, including under the clamp (r =
  // 0) and in the Poisson range (r = 1e13).
  for (const int k : {0, 1, 4, 17}) {
    for (const double r : {0.0, 0.3, 2.0, 1e13}) {
      EXPECT_EQ(log_neg_binom(static_cast<double>(k), 1.7, r), log_neg_binom(k, 1.7, r))
          << k << " " << r;
    }
  }
}

// With a tiny concentration the written count term (c + k - 1 choose k) loses
// c to rounding from k = 2^14 on; the value stays finite and near its limit
// -ln k - lgamma(c), and wherever the written form is finite it is kept bit for bit.
TEST(LogNegBinom, LargeCountsUnderATinyConcentrationStayFinite) {
  const double mean = 5000.0;
  NegBinomMemo memo;
  for (const int k : {16384, 19900, 1 << 20}) {
    const double c = 1e-12;
    const double expected =
        ((-std::log(static_cast<double>(k)) - std::lgamma(c) + c * std::log(c)) +
         k * std::log(mean)) -
        (c + k) * std::log(mean + c);
    EXPECT_NEAR(log_neg_binom(k, mean, 0.0), expected, 1e-6) << k;
    EXPECT_EQ(log_neg_binom(static_cast<double>(k), mean, 0.0), log_neg_binom(k, mean, 0.0)) << k;
    // The memo takes twice the count so that half counts stay integers: 16384 is passed as 32768.
    EXPECT_EQ(memo.log_probability(2 * static_cast<std::int64_t>(k), mean, 0.0),
              log_neg_binom(k, mean, 0.0))
        << k;
  }
  for (const int k : {1, 100, 8191, 16384, 19900}) {
    for (const double c : {1e-12, 1e-6, 0.5, 3.0, 1e9}) {
      const double written = log_binom(c + k - 1, k);
      // At k = 16384 doubles lie 3.6e-12 apart, so adding c = 1e-12 changes nothing, the top
      // becomes k - 1 and the coefficient's log is infinite. At 8191 the spacing is 9.1e-13 and c
      // still counts.
      if (!std::isfinite(written)) continue;
      // Floating-point addition is not associative, so the brackets must group the terms as
      // log_neg_binom does for the bits to match.
      const double formula =
          ((written + c * std::log(c)) + k * std::log(7.5)) - (c + k) * std::log(7.5 + c);
      EXPECT_EQ(log_neg_binom(k, 7.5, c), formula) << k << " " << c;
    }
  }
}

// exp(1000) overflows and exp(-1000) underflows to 0, so the larger term has to be factored out.
// -infinity is the log of zero and adds nothing, yet two of them must not become NaN through their
// difference.
TEST(LogSumExp, PairCases) {
  EXPECT_NEAR(log_sum_exp(0.0, 0.0), std::log(2.0), 1e-15);
  EXPECT_NEAR(log_sum_exp(1000.0, 1000.0), 1000.0 + std::log(2.0), 1e-12);
  EXPECT_NEAR(log_sum_exp(-1000.0, -1001.0), -1000.0 + std::log1p(std::exp(-1.0)), 1e-12);
  EXPECT_EQ(log_sum_exp(-kInf, 0.5), 0.5);
  EXPECT_EQ(log_sum_exp(0.5, -kInf), 0.5);
  EXPECT_EQ(log_sum_exp(-kInf, -kInf), -kInf);
  EXPECT_TRUE(std::isnan(log_sum_exp(kNaN, 1.0)));
  EXPECT_TRUE(std::isnan(log_sum_exp(-kInf, kNaN)));
}

TEST(LogSumExp, VectorCases) {
  EXPECT_EQ(log_sum_exp(std::vector<double>{}), -kInf);
  EXPECT_EQ(log_sum_exp(std::vector<double>{-kInf, -kInf, -kInf}), -kInf);
  EXPECT_EQ(log_sum_exp(std::vector<double>{2.5}), 2.5);
  EXPECT_NEAR(log_sum_exp(std::vector<double>{1000.0, 1000.0, 1000.0}), 1000.0 + std::log(3.0),
              1e-12);
  // 1 + 2 + 0 + 3 = 6, with the -infinity entry standing for the zero.
  EXPECT_NEAR(log_sum_exp(std::vector<double>{std::log(1.0), std::log(2.0), -kInf, std::log(3.0)}),
              std::log(6.0), 1e-15);
  EXPECT_TRUE(std::isnan(log_sum_exp(std::vector<double>{-kInf, kNaN})));
  // NaN is tried first and last because comparisons with it are false, so a search for the maximum
  // could skip it depending on its position.
  EXPECT_TRUE(std::isnan(log_sum_exp(std::vector<double>{kNaN, 1.0})));
  EXPECT_TRUE(std::isnan(log_sum_exp(std::vector<double>{1.0, kNaN})));
}

// The values fit Gamma(c + 1/2) / (sqrt(pi) Gamma(c + 1)): 1 at c = 0, 2/pi at 0.5, 1/2 at 1, and
// about 1/sqrt(pi c) for large c.
TEST(ConcentrationToVariation, KnownValues) {
  EXPECT_EQ(concentration_to_variation(0.0), 1.0);
  EXPECT_NEAR(concentration_to_variation(0.5), 2.0 / kPi, 1e-14);
  EXPECT_NEAR(concentration_to_variation(1.0), 0.5, 1e-14);
  EXPECT_EQ(concentration_to_variation(kInf), 0.0);
  EXPECT_NEAR(concentration_to_variation(1e6), 1.0 / std::sqrt(kPi * 1e6), 1e-9);
  EXPECT_NEAR(concentration_to_variation(std::ldexp(1.0, 40)), 5.37e-7, 1e-9);
}

TEST(VariationToConcentration, KnownValuesAndRoundTrip) {
  EXPECT_EQ(variation_to_concentration(0.0, 1e-8, 100), kInf);
  EXPECT_EQ(variation_to_concentration(1.0, 1e-8, 100), 0.0);
  EXPECT_NEAR(variation_to_concentration(0.5, 1e-8, 100), 1.0, 1e-6);
  // The bracket never changes sign below the variation of 2^40.
  EXPECT_EQ(variation_to_concentration(1e-7, 1e-8, 100), 1.0);
  // No iterations allowed means the first midpoint comes back. The upper end is 4 because the
  // variation is 0.375 at 2 and 0.273 at 4, so 0.3 lies between them.
  EXPECT_EQ(variation_to_concentration(0.3, 1e-8, 0), 0.5 * (1e-12 + 4.0));
  for (const double v : {0.99, 0.8, 0.5, 0.2, 0.05, 0.001}) {
    const double c = concentration_of(v);
    EXPECT_EQ(c,
              variation_to_concentration(v, kConcentrationTolerance, kConcentrationMaxIterations));
    EXPECT_NEAR(concentration_to_variation(c), v, 1e-8) << v;
  }
}

TEST(ValueCheck, ReturnsActualWhenWithinTolerance) {
  struct Case {
    double actual;
    double expected;
  };
  // Relative tolerance above 1 (100 allows 1e-4), absolute below.
  for (const Case& c :
       {Case{100.0, 100.00005}, Case{0.5, 0.5000009}, Case{-3e6, -3e6 + 2.9}, Case{0.0, 1e-6}}) {
    // For -3e6 the allowance is 3 and the gap 2.9. The computed value is returned, never the
    // reference.
    EXPECT_EQ(value_check(c.actual, c.expected, kValueCheckTolerance, true, "H"), c.actual);
  }
}

TEST(ValueCheck, WithoutCheckOnlyReturnsActual) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(value_check(0.5, 7.0, kValueCheckTolerance, false, "H"), 0.5);
  EXPECT_TRUE(std::isnan(value_check(kNaN, 7.0, kValueCheckTolerance, false, "H")));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

using NumericDeathTest = testing::Test;

// EXPECT_EXIT runs the statement in a child process and matches its stderr against the pattern, so
// the exit does not stop the test program.
TEST(NumericDeathTest, NegativeConcentrationEndsTheProcess) {
  EXPECT_EXIT(concentration_to_variation(-1.0), testing::ExitedWithCode(1),
              "^Error: Concentration parameter cannot be negative\\.\n$");
}

TEST(NumericDeathTest, VariationOutsideTheUnitIntervalEndsTheProcess) {
  for (const double v : {1.5, -0.1}) {
    EXPECT_EXIT(variation_to_concentration(v, 1e-8, 100), testing::ExitedWithCode(1),
                "^Error: Variation parameter must be in \\[0, 1\\]\\.\n$");
  }
}

// The gap of 1.1e-6 is just over the tolerance. The message prints the reference under the plain
// name and the computed value under _actual.
TEST(NumericDeathTest, FailedValueCheckEndsTheProcess) {
  EXPECT_EXIT(
      value_check(0.5, 0.5000011, kValueCheckTolerance, true, "H_b"), testing::ExitedWithCode(1),
      "^Error: H_b does not match the actual value\\.\nH_b: 0\\.500001, H_b_actual: 0\\.5\n$");
  // A NaN on either side must fail, although a test of the form difference > tolerance would be
  // false for it.
  EXPECT_EXIT(value_check(kNaN, 1.0, kValueCheckTolerance, true, "H_k"), testing::ExitedWithCode(1),
              "^Error: H_k does not match the actual value\\.\nH_k: 1, H_k_actual: nan\n$");
  EXPECT_EXIT(value_check(1.0, kNaN, kValueCheckTolerance, true, "H_M"), testing::ExitedWithCode(1),
              "H_M: nan, H_M_actual: 1\n$");
}

// The ratio to a zero count, in its one-logarithm form, against the difference
// of the two written log-probabilities: whole and half counts, the clamp of a
// tiny concentration and the Poisson limit; a zero count is exactly 0.
TEST(NegBinomMemo, RatioToAZeroCountIsTheDifferenceOfTheTwoLogProbabilities) {
  // One memo serves all combinations, so a cached term that outlived a change of mean or
  // concentration would show up as a wrong ratio.
  NegBinomMemo memo;
  for (const double concentration : {1e-14, 0.4, 7.0, 1e13}) {
    for (const double mean : {1e-6, 0.3, 5.0, 2e4}) {
      EXPECT_EQ(memo.log_ratio_to_zero(0, mean, concentration), 0.0);
      for (const std::int64_t twice_count : {1, 2, 7, 80, 2000}) {
        const double k = static_cast<double>(twice_count) / 2;
        const double zero = log_neg_binom(0.0, mean, concentration);
        const double expected = log_neg_binom(k, mean, concentration) - zero;
        // Subtracting two large logs loses digits in proportion to their size, so the tolerance
        // grows with them.
        const double scale = std::abs(zero) + std::abs(expected) + 1.0;
        EXPECT_NEAR(memo.log_ratio_to_zero(twice_count, mean, concentration), expected,
                    1e-12 * scale)
            << twice_count << " " << mean << " " << concentration;
      }
    }
  }
  // Twice the count is 4, so this is count 2, which a zero mean rules out.
  EXPECT_EQ(memo.log_ratio_to_zero(4, 0.0, 3.0), -kInf);
  EXPECT_EQ(memo.log_ratio_to_zero(-2, 1.0, 3.0), -kInf);
}

}  // namespace
}  // namespace vorn
