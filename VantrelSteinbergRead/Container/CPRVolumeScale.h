#pragma once

// The two loudness scales of a Steinberg project besides decibels, shared by the reader
// and the Steinberg writer: fader values (a number near 7; 0 dB is 6.748199) and
// normalized automation levels (0..1; -20 dB is 0.32999664545059204). Pure functions;
// none fails.
namespace CPRVolumeScale {

// The fader value of a level in decibels, on the scale that reaches +12.04 dB.
double steinbergVolumeFromDecibels(double decibels);
// The fader value of a level in decibels on the project's scale: the +12 dB one as above,
// or the +6 dB one (known in the reading direction only: the value whose level it is).
double steinbergVolumeFromDecibels(double decibels, bool plus12Scale);

// The level in decibels of a fader value, on the +12 dB scale or the +6 dB one. A value
// that is not a number gives -infinity (silence rather than a made-up level).
double decibelsFromSteinbergVolume(double value, bool plus12Scale);

// The level at the top of a fader scale: +12.04 dB, or +6.02 dB on the +6 dB scale.
double faderTopDecibels(bool plus12Scale);

// The normalized automation level (0..1) of a level in decibels.
double normalizedLevelFromDecibels(double decibels);

// The level in decibels of a normalized automation level. The branch test against
// -20 dB compares the single-precision value, as the stored automation values are.
double decibelsFromNormalizedLevel(double level);

}  // namespace CPRVolumeScale
