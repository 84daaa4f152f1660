// The door's own roundings against the maths library's, bit for bit: the
// drop files' numbers, the time left, the clock's seconds and the secret
// number all go through them.
#include "drivers/rounding.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace hunchly {
namespace {

// Called through a pointer the compiler cannot see through, so that the
// library's own function answers rather than a folded or inlined one.
double (*volatile libraryFloor)(double) = std::floor;
double (*volatile libraryNearbyint)(double) = std::nearbyint;

std::uint64_t Bits(double x) {
  return std::bit_cast<std::uint64_t>(x);
}

// Same value and same sign (a NaN stays some NaN).
void ExpectSameAsLibrary(double x) {
  const double down = libraryFloor(x), even = libraryNearbyint(x);
  if (std::isnan(x)) {
    EXPECT_TRUE(std::isnan(RoundDown(x)) && std::isnan(RoundToEven(x)));
    return;
  }
  EXPECT_EQ(Bits(RoundDown(x)), Bits(down)) << std::hexfloat << x << " floor " << down;
  EXPECT_EQ(Bits(RoundToEven(x)), Bits(even)) << std::hexfloat << x << " nearbyint " << even;
}

TEST(Rounding, EdgeCasesAreTheLibrarys) {
  constexpr double kTwo52 = 4503599627370496.0;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::vector<double> cases = {
      0.0, -0.0, 0.3, -0.3, 0.5, -0.5, 0.7, -0.7, 1.0, -1.0, 1.5, -1.5, 2.5, -2.5, 3.5, -3.5,
      // Minutes and seconds as the drop files give them.
      59.999, 1439.5, -1439.5, 86399.99, 1.7e9 + 0.5, 1.7e9 + 1.5,
      // Beside 2^52, where every double becomes whole, and past it.
      kTwo52 - 0.5, -(kTwo52 - 0.5), kTwo52 - 1.5, kTwo52, -kTwo52, kTwo52 + 1, kTwo52 * 2 + 2,
      std::nextafter(kTwo52, 0.0), std::nextafter(-kTwo52, 0.0), 1e300, -1e300,
      std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::min(), std::nextafter(1.0, 0.0), std::nextafter(0.5, 0.0),
      std::nextafter(0.5, 1.0), std::nextafter(-0.5, 0.0), kInf, -kInf,
      std::numeric_limits<double>::quiet_NaN()};
  for (const double x : cases) ExpectSameAsLibrary(x);
}

TEST(Rounding, EveryQuarterAndRandomBitsAreTheLibrarys) {
  for (int quarters = -40000; quarters <= 40000; ++quarters) ExpectSameAsLibrary(quarters / 4.0);
  // Any double at all, and doubles of the size the door's numbers have.
  std::mt19937_64 bits(20260514);
  std::uniform_real_distribution<double> moderate(-1e7, 1e7);
  for (int i = 0; i < 200000; ++i) {
    ExpectSameAsLibrary(std::bit_cast<double>(bits()));
    ExpectSameAsLibrary(moderate(bits));
  }
}

}  // namespace
}  // namespace hunchly
