// The kit's one source of chance.
#pragma once

namespace hunchly {

// A whole number from low to high, both included. The generator is reseeded
// from the time of day on every call, so two calls in the same clock tick
// give the same number.
float RandomBetween(float low, float high);

}  // namespace hunchly
