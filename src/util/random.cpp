/*
 * Seeds a generator from the time of day, draws one fraction and scales it to a whole number.
 */
#include "util/random.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "drivers/clock.h"
#include "drivers/rounding.h"

namespace hunchly {

float RandomBetween(float low, float high) {
  const double seconds = TheClock().SecondsSinceMidnight();
  std::uint64_t seed;
  static_assert(sizeof seed == sizeof seconds);
  std::memcpy(&seed, &seconds, sizeof seed);
  std::mt19937_64 generator(seed);
  double r = std::generate_canonical<double, 53>(generator);
  // The draw can round up to 1.0, which would give high + 1.
  if (r >= 1.0) r = std::nextafter(1.0, 0.0);
  // From 1 to 6 the span is 6, so r = 0.99 gives 1 + 5 = 6.
  const double span = static_cast<double>(high) - static_cast<double>(low) + 1.0;
  return static_cast<float>(static_cast<double>(low) + RoundDown(r * span));
}

}  // namespace hunchly
