#pragma once

// Which control serves which parameter, which handlers it has and in which order the
// main view subscribes, listens and synchronises. Internal to the main view's sources.

#include "editor/Quorvel_UIView.h"
#include "plugin/QuorvelParameters.h"

#include <array>

using quorvel::kParam_Attack, quorvel::kParam_Depth, quorvel::kParam_EnvelopeType, quorvel::kParam_FXDimension,
    quorvel::kParam_FXDryWet, quorvel::kParam_FXSpread, quorvel::kParam_FrequencyShift, quorvel::kParam_GrainDensity,
    quorvel::kParam_GrainQuantize, quorvel::kParam_GrainReverse, quorvel::kParam_GrainSize,
    quorvel::kParam_GrainSpeed, quorvel::kParam_GranularMode, quorvel::kParam_Loop, quorvel::kParam_Magic,
    quorvel::kParam_Pitch, quorvel::kParam_Release, quorvel::kParam_ReverseFile, quorvel::kParam_Smear,
    quorvel::kParam_Smooth, quorvel::kParam_Volume;

struct Quorvel_UIView::KnobRow {
    VLKnob* Quorvel_UIView::*field;
    AudioUnitParameterID param;
    void (Quorvel_UIView::*changed)(const Notification&);
    void (Quorvel_UIView::*mouseUp)(const Notification&);
    void (Quorvel_UIView::*reset)(const Notification&);
    const char* changedMethod;    // for the assertion handler
    const char* changedFailure;
    const char* resetMethod;
    const char* resetFailure;
};

struct Quorvel_UIView::ButtonRow {
    VLButton* Quorvel_UIView::*field;
    AudioUnitParameterID param;
    void (Quorvel_UIView::*toggled)(const Notification&);
    const char* method;
    const char* failure;
};

// Every parameter but Loop, in the order the listener registers them.
inline constexpr std::array<AudioUnitParameterID, 20> kListenedParameters{
    1, 3, 2, 4, 5, 6, 8, 7, 10, 9, 15, 16, 17, 18, 19, 20, 0, 11, 13, 14};

// The knobs in the order the synchronisation reads them.
inline constexpr std::array<AudioUnitParameterID, 16> kSynchronisedKnobOrder{
    1, 3, 2, 4, 5, 6, 7, 8, 9, 15, 16, 17, 18, 19, 20, 0};
