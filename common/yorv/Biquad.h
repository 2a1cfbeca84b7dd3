#pragma once

#include "meq/Biquad.h"

namespace yorv
{

// The suite's second-order section (transposed direct form II, coefficients
// normalised by a0, identity when new).
using Biquad = meq::Biquad;

} // namespace yorv
