// libFuzzer target for the number forms: any text reads as a finite value
// (0 when it holds no number), and a value printed and read again comes back
// as near as the digits printed allow: exactly for integers, within the
// rounding of 7 significant digits for reals and 16 for doubles.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "drivers/dos/basic_numbers.h"

namespace {

using hunchly::NumberText;
using hunchly::NumericValue;

// `back` is `value` read again from its text: relative error within
// `relative`, or, below the smallest normal number where digits run out,
// within an absolute step.
bool Near(double value, double back, double relative, double smallest) {
  const double error = std::fabs(back - value);
  return error <= std::fabs(value) * relative || error <= smallest;
}

void CheckDouble(double value) {
  // The largest doubles print rounded up past the largest double, and such
  // a text reads as 0, as any number too large does.
  if (!std::isfinite(value) || std::fabs(value) > 1.797693134862315e308) return;
  const std::string text = NumberText(value);
  const double back = NumericValue(text);
  if (!Near(value, back, 1e-15, 1e-307)) std::abort();
}

void CheckSingle(float value) {
  if (!std::isfinite(value)) return;
  const std::string text = NumberText(value);
  const double back = NumericValue(text);
  if (!Near(static_cast<double>(value), back, 1e-6, 1e-37)) std::abort();
}

void CheckInteger(std::int32_t value) {
  if (NumericValue(NumberText(value)) != static_cast<double>(value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double value = NumericValue(text);
  if (!std::isfinite(value)) std::abort();
  CheckDouble(value);
  if (std::fabs(value) <= std::numeric_limits<float>::max()) CheckSingle(static_cast<float>(value));
  if (value >= -2147483648.0 && value <= 2147483647.0)
    CheckInteger(static_cast<std::int32_t>(value));

  // The raw bits as well, for values no text the reader takes would give.
  if (size >= sizeof(double)) {
    double bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    CheckDouble(bits);
  }
  if (size >= sizeof(float)) {
    float bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    CheckSingle(bits);
    std::int32_t whole = 0;
    std::memcpy(&whole, data, sizeof whole);
    CheckInteger(whole);
  }
  return 0;
}
