/*
 * Keeps the unfinished line and the discard flag between calls to Feed, so a request split over
 * several reads is parsed once its newline arrives.
 */
#include "protocol/InstanceLineReader.h"

namespace protocol {

std::vector<InstanceMessage> InstanceLineReader::Feed(std::string_view bytes, bool& completedLine)
{
    std::vector<InstanceMessage> messages;
    completedLine = false;
    for (const char byte : bytes) {
        if (byte == '\n') {
            if (!m_bDiscarding) {
                if (const auto message = ParseInstanceMessage(m_strLine))
                    messages.push_back(*message);
            }
            m_strLine.clear();
            m_bDiscarding = false;
            completedLine = true;
        } else if (!m_bDiscarding) {
            // A line of exactly kMaxInstanceMessageLength bytes still fits; one more byte drops it
            // whole.
            if (m_strLine.size() < kMaxInstanceMessageLength) {
                m_strLine.push_back(byte);
            } else {
                m_strLine.clear();
                m_bDiscarding = true;
            }
        }
    }
    return messages;
}

}  // namespace protocol
