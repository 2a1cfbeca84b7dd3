#pragma once

#include "Wav.h"

namespace host
{
// The demo programme: a few seconds of stereo test material that touches what
// the suite's processors react to: drum-like transients, a sine sweep, a
// sibilant noise burst and a sustained tone. Always the same samples.
AudioData makeProgramme (double sampleRate = 48000.0);
}
