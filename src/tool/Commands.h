#pragma once

// The table korvanta-tool dispatches from: every command, in the order its help lists them. Each is a file of
// its own under commands/, with its options, its help and its run.

#include "tool/Command.h"

#include <vector>

const std::vector<const Command*>& commands();
