// The bar's arithmetic takes positions from outside (the progress message of another process) and
// any range and width; none of them may reach undefined behaviour or break the band invariants.
#include "progress/GradientBands.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

int TakeInt(const std::uint8_t*& data, std::size_t& size)
{
    int value = 0;
    const std::size_t count = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, count);
    data += count;
    size -= count;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int lower = TakeInt(data, size);
    const int upper = TakeInt(data, size);
    const int position = TakeInt(data, size);
    // Widgets are at most a few thousand pixels wide; beyond 2^20 the plan is only large.
    const int width = TakeInt(data, size) & 0xFFFFF;
    progress::Rgb start{}, end{};
    if (size >= 6) {
        start = {data[0], data[1], data[2]};
        end = {data[3], data[4], data[5]};
    } else {
        start = {255, 0, 0};
        end = {0, 0, 255};
    }

    const std::optional<int> extent = progress::BarExtent(lower, upper, position, width);
    if (extent.has_value() != (lower < position && position <= upper))
        __builtin_trap();
    const progress::GradientPlan plan = progress::PlanGradient(start, end, width, extent.value_or(position));
    int previousRight = 0;
    for (const progress::Band& band : plan.bands) {
        if (band.left != previousRight || band.right < band.left || band.right > width)
            __builtin_trap();
        previousRight = band.right;
    }
    if (plan.bands.size() > 255 || (plan.remainderLeft && *plan.remainderLeft != plan.bands.back().right))
        __builtin_trap();
    return 0;
}
