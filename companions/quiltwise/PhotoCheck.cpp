#include "companions/quiltwise/PhotoCheck.h"

#include "imaging/DecodeCheck.h"

namespace quiltwise {

bool PhotoDecodes(const std::string& path, const std::atomic<bool>* stop)
{
    // Any warning of libjpeg refuses a photo: the tools would stitch what libjpeg made up.
    return imaging::DecodedWidth(path, codecs::PhotoLimits(),
                                 { .jpegWarnings = codecs::WarningPolicy::kRefuseAny, .jpegFirst = true, .stop = stop })
        .has_value();
}

}  // namespace quiltwise
