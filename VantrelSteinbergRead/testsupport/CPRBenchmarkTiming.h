#pragma once

#include <functional>

// The best wall-clock time, in seconds, of `runs` calls of `work`: the figure the
// project benchmarks print, as the least disturbed by the rest of the machine.
double bestSeconds(int runs, const std::function<void()>& work);
