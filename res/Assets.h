#pragma once

// Paths of the artwork compiled into the program (Qt resources).
namespace res {

inline constexpr const char* kAppIconPath = ":/icons/vistaloom.svg";  // icon resource 128

}  // namespace res
