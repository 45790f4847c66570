#pragma once

// The benchmark's cases: the floors, the start, each handler through the windows, the companion command.

#include <chrono>

void registerAll();

// In the child that `StartUp` starts: the time from `begun` to the main window painted and idle, printed in
// milliseconds.
int measureStartUp(int argc, char* argv[], std::chrono::steady_clock::time_point begun);
// In the child that `OverviewStartUp` starts: the time from `begun` to `korvanta --overview` painted and a key
// answered, printed in milliseconds.
int measureOverviewStartUp(int argc, char* argv[], std::chrono::steady_clock::time_point begun);
