// The door's roundings of a real number to a whole one, exact and without
// the maths library: the door calls nothing else of it, and a library
// mapped costs every node its pages (libm's were a tenth of the door's
// peak memory). Both give what std::floor and std::nearbyint give, bit for
// bit (signed zeros, NaN and the infinities included), in the default
// rounding mode, the only one the door runs in.
#pragma once

#include <bit>
#include <cstdint>

namespace hunchly {

namespace rounding_detail {

// From 2^52 on every double is whole.
constexpr double kWholeFrom = 4503599627370496.0;
constexpr std::uint64_t kSign = std::uint64_t{1} << 63;

constexpr bool HasFraction(double x) {
  // False for NaN and the infinities too.
  return (std::bit_cast<std::uint64_t>(x) & ~kSign) < std::bit_cast<std::uint64_t>(kWholeFrom);
}

// `magnitude` with the sign of `x` (the bits, as std::copysign).
constexpr double WithSignOf(double magnitude, double x) {
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(magnitude) & ~kSign) |
                               (std::bit_cast<std::uint64_t>(x) & kSign));
}

}  // namespace rounding_detail

// std::floor(x).
constexpr double RoundDown(double x) {
  if (!rounding_detail::HasFraction(x)) return x;
  // |x| < 2^52: the conversion toward zero is exact and in range.
  const double toward = static_cast<double>(static_cast<std::int64_t>(x));
  return rounding_detail::WithSignOf(toward > x ? toward - 1.0 : toward, x);
}

// std::nearbyint(x): the nearest whole number, a half to the even one.
constexpr double RoundToEven(double x) {
  using rounding_detail::kWholeFrom;
  if (!rounding_detail::HasFraction(x)) return x;
  // Beside 2^52 the doubles are one apart, so the sum is rounded to a whole
  // number as the hardware rounds (to even), and taking 2^52 off again is
  // exact. The sign is the argument's, as for a result of zero (-0.3 gives
  // -0.0).
  const double big = rounding_detail::WithSignOf(kWholeFrom, x);
  return rounding_detail::WithSignOf((x + big) - big, x);
}

}  // namespace hunchly
