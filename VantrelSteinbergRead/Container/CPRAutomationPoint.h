#pragma once

// One automation point: a time in seconds and the value in its parameter's unit
// (decibels, -1..1 pan, percent, degrees, 0/1 mute).
struct CPRAutomationPoint {
    double seconds = 0.0;
    double value = 0.0;
    friend bool operator==(const CPRAutomationPoint&, const CPRAutomationPoint&) = default;
};
