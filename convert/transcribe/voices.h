// Whether a moment of sound holds one note or several: a second harmonic
// series in its spectrum that the strongest one does not explain.
#pragma once

#include <cstddef>

namespace tbscore::hear {

// The spectrum's magnitudes (bins 0..n_bins-1, `bin_hz` apart): the
// strength of the strongest harmonic series whose partials the strongest
// series leaves unexplained, as a share of that strongest series (0 for one
// note, about a half and more for a chord's or two voices' notes). A
// series an octave, a fifth or a twelfth off the strongest is not counted
// where the octave below it sounds (one note whose fundamental is weak
// holds just such a series).
// hz: the second series' fundamental.
float second_series(const float* magnitude, size_t n_bins, double bin_hz, double& hz);

}  // namespace tbscore::hear
