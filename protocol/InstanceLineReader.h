#pragma once

#include "protocol/InstanceMessage.h"

#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// Cuts one connection's bytes, as they arrive in pieces of any size, into request lines and parses
// them. Holds at most kMaxInstanceMessageLength bytes: a longer line is skipped to its end, and a
// line that never ends has no effect.
class InstanceLineReader {
public:
    // The well-formed requests that `bytes` completes, in order; true in `completedLine` when at
    // least one line (well-formed or not) ended in them.
    std::vector<InstanceMessage> Feed(std::string_view bytes, bool& completedLine);

private:
    std::string m_strLine;       // the line read so far, without its "\n"
    bool m_bDiscarding = false;  // the current line grew too long; skip to its end
};

}  // namespace protocol
