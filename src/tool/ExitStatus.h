#pragma once

// The tool's exit statuses, as grep and diff use them: 0 done (or clean), 1 a finding or a refusal, 2 trouble
// (bad arguments, a missing data folder, a file that cannot be read or written, no memory left). Trouble is
// raised and given its status in one place (Failure.h); a command returns the other two.

namespace Exit {
constexpr int done = 0;
constexpr int finding = 1;
constexpr int trouble = 2;
} // namespace Exit
