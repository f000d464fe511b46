#pragma once

// The one palette of the editor face. Dark graphite panel, warm amber for everything
// that shows a value (knob arcs, lit switches), cool light grey for printed labels; the
// waveform keeps its own blue (drawn by the waveform view), which the amber sets off.

#include <QColor>

namespace facegen {

inline const QColor kPanelTop{0x2b, 0x30, 0x38};
inline const QColor kPanelBottom{0x1f, 0x23, 0x29};
inline const QColor kPanelEdge{0x14, 0x17, 0x1b};
inline const QColor kHairline{0x3b, 0x42, 0x4c};
inline const QColor kHighlight{0xff, 0xff, 0xff, 0x16};

inline const QColor kLabel{0xc8, 0xce, 0xd6};
inline const QColor kHeading{0x86, 0x8f, 0x9b};
inline const QColor kTitle{0xec, 0xe6, 0xda};

inline const QColor kAccent{0xf0, 0xa2, 0x3b};
inline const QColor kAccentDim{0x5a, 0x44, 0x27};
inline const QColor kAccentGlow{0xf0, 0xa2, 0x3b, 0x50};

inline const QColor kKnobTrack{0x14, 0x17, 0x1b};
inline const QColor kKnobBodyTop{0x4a, 0x51, 0x5b};
inline const QColor kKnobBodyBottom{0x26, 0x2a, 0x31};
inline const QColor kKnobRim{0x5c, 0x64, 0x6f};
inline const QColor kPointer{0xf4, 0xf1, 0xea};

inline const QColor kWaveAreaTop{0x17, 0x1b, 0x21};
inline const QColor kWaveAreaBottom{0x10, 0x13, 0x17};
inline const QColor kWaveGrid{0xff, 0xff, 0xff, 0x0c};
inline const QColor kWaveCentre{0x47, 0x86, 0xd8, 0x40};   // the waveform's blue, faint

inline const QColor kScreen{0x0e, 0x11, 0x15};

} // namespace facegen
