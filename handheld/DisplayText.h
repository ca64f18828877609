#pragma once

#include <string>
#include <string_view>

namespace handheld {

// The text a label may show for `bytes` (UTF-8, such as a file name or a reason that carries one),
// so that what a person reads is what the bytes say: control characters (C0, DEL, C1), invisible
// format characters (bidirectional overrides and isolates, zero-width characters, the byte-order
// mark, ...) and the line and paragraph separators become a visible "<U+202E>", and each byte that
// is not part of valid UTF-8 becomes "\xNN" (its value in hex), so that two names that differ in
// such bytes look different. Everything else passes unchanged.
std::string SafeDisplayText(std::string_view bytes);

}  // namespace handheld
