#include "codecs/Limits.h"

#include <algorithm>
#include <limits>

namespace codecs {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t Add(std::uint64_t a, std::uint64_t b)
{
    return a > kMax - b ? kMax : a + b;
}

std::uint64_t Multiply(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > kMax / b ? kMax : a * b;
}

// A block visited by a scan costs about as much as this many bytes of inflated PNG rows: most of a
// scan's blocks in a hostile file are empty, and an empty block is skipped in a few instructions.
constexpr std::uint64_t kJpegBlockWork = 64;
// Each TIFF strip or tile costs a seek, a read and a codec set-up, whatever its size.
constexpr std::uint64_t kTiffChunkWork = 1024;

}  // namespace

Budget BudgetFor(const ImageLimits& limits, std::uint64_t fileSize)
{
    return {
        .maxPixels = limits.maxPixels,
        .maxHeldPixels = std::min(limits.maxPixels, limits.maxHeldPixels),
        .maxScans = limits.maxScans,
        .memory
        = std::min(limits.maxMemory, Add(limits.baseMemory, Multiply(fileSize, limits.memoryPerFileByte))),
        .work = Add(limits.baseWork, Multiply(fileSize, limits.workPerFileByte)),
    };
}

std::uint64_t JpegScanWork(std::uint64_t blocks)
{
    return Multiply(blocks, kJpegBlockWork);
}

bool JpegFits(const JpegShape& shape, const Budget& budget)
{
    return shape.pixels <= budget.maxPixels && shape.coefficientBytes <= budget.memory
        && JpegScanWork(shape.blocks) <= budget.work;
}

bool PngFits(const PngShape& shape, const Budget& budget)
{
    // Eight rows of libpng's and ours at most are held at once.
    return Multiply(shape.width, shape.height) <= budget.maxPixels
        && Multiply(shape.rowBytes, 8) <= budget.memory
        && Multiply(Add(shape.rowBytes, 1), shape.height) <= budget.work;
}

bool TiffFits(const TiffShape& shape, const Budget& budget)
{
    return Multiply(shape.width, shape.height) <= budget.maxPixels && shape.chunkBytes <= budget.memory
        && Add(Multiply(Add(shape.chunkBytes, kTiffChunkWork), shape.chunks), shape.compressedBytes)
        <= budget.work;
}

}  // namespace codecs
