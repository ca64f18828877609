/*
 * Drives a job's stages one after another, turning each one's own 0 to 1 progress into a single
 * rising percentage.
 */
#include "companions/quiltwise/Stage.h"

#include <algorithm>
#include <cmath>

namespace quiltwise {

StageOutcome RunStages(const Stages& stages, const std::atomic<bool>& stop, int start,
                       const std::function<void(int percent)>& report)
{
    int reported = start;
    const auto moveTo = [&](int percent) {
        if (percent > reported) {
            reported = percent;
            report(percent);
        }
    };
    int bar = start;
    for (const auto& stage : stages) {
        // Seen only before a stage starts; during one, the stage itself must poll the flag through
        // its StageRun.
        if (stop.load())
            return protocol::StitchResult{protocol::Reason::Stopped, {}, {}};
        const int share = stage->Share();
        const StageRun run(stop, [&, bar, share](double done) {
            // With `bar` 25 and `share` 14, half done gives 32; the clamp keeps it from passing
            // 39.
            moveTo(bar + static_cast<int>(std::floor(share * std::clamp(done, 0.0, 1.0))));
        });
        if (auto failed = stage->Run(run))
            return failed;
        if (auto failed = stage->Check())
            return failed;
        bar += share;
        if (share > 0)
            moveTo(bar);
    }
    return std::nullopt;
}

}  // namespace quiltwise
