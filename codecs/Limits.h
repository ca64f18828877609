#pragma once

#include <cstdint>

namespace codecs {

// Bounds on what decoding one file may cost. A file is refused, before its data is decoded where
// its headers tell, when decoding it would cost more than a fixed share plus a share in proportion
// to the file's size: a few hundred bytes cannot hold a real photo of 500 megapixels, but 100 MB
// can. The defaults admit real photos of 200 megapixels and more (JPEG, PNG, TIFF, BMP) and keep
// any file within about 1 s and 64 MB beyond what a real photo of its size needs.
struct ImageLimits {
    // The largest picture decoded at all.
    std::uint64_t maxPixels = std::uint64_t { 1 } << 30;
    // The largest picture that a reader must hold whole while decoding it (an interlaced PNG).
    std::uint64_t maxHeldPixels = std::uint64_t { 1 } << 30;
    // Memory a decoder may hold at once (its buffers and tables; a progressive JPEG keeps every
    // coefficient of the picture): this much for any file, plus memoryPerFileByte for each byte of
    // it, never more than maxMemory.
    std::uint64_t baseMemory = std::uint64_t { 48 } << 20;
    std::uint64_t memoryPerFileByte = 64;
    std::uint64_t maxMemory = std::uint64_t { 3 } << 29;
    // Work, counted in bytes of decoded samples over all passes: this much for any file, plus
    // workPerFileByte for each byte of it.
    std::uint64_t baseWork = std::uint64_t { 512 } << 20;
    std::uint64_t workPerFileByte = 64;
    // Real JPEGs have about ten scans; thousands of empty ones only make a small file slow.
    int maxScans = 1000;
};

// The limits of a photo in a stitching job, and of a panorama shown: pictures up to 250 megapixels
// (what the stitching tools can hold), a decoder's memory up to 512 MB.
struct PhotoLimits : ImageLimits {
    PhotoLimits()
    {
        maxPixels = 250'000'000;
        maxMemory = std::uint64_t { 512 } << 20;
    }
};

// What decoding one file may cost, worked out from the limits and the file's size: a hostile file
// gets the fixed share, a real photo also the share its bytes justify.
struct Budget {
    std::uint64_t maxPixels = 0;
    std::uint64_t maxHeldPixels = 0;
    int maxScans = 0;
    // Bytes a decoder may hold at once: buffers, tables, a progressive JPEG's coefficients.
    std::uint64_t memory = 0;
    // Bytes of samples a decoder may produce over all its passes, plus the compressed bytes it reads
    // more than once; the time of a decode follows it.
    std::uint64_t work = 0;
};

Budget BudgetFor(const ImageLimits& limits, std::uint64_t fileSize);

// The cost of one JPEG as its headers declare it.
struct JpegShape {
    std::uint64_t pixels = 0;
    // 8 x 8 blocks of all components; one scan visits each of its components' blocks once.
    std::uint64_t blocks = 0;
    // The whole picture's coefficients, which a file of several scans keeps until its last scan;
    // 0 for a file of one scan, which is decoded a row of blocks at a time.
    std::uint64_t coefficientBytes = 0;
};
// Whether a JPEG of that shape may be decoded at all; the scans of a progressive file are counted
// against `budget.work` while they are read (JpegScanWork).
bool JpegFits(const JpegShape& shape, const Budget& budget);
// The work of visiting `blocks` blocks in one scan.
std::uint64_t JpegScanWork(std::uint64_t blocks);

// The cost of one PNG: its rows (filter byte included) are inflated once, in every pass.
struct PngShape {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t rowBytes = 0;
};
bool PngFits(const PngShape& shape, const Budget& budget);

// The cost of one TIFF: every strip or tile is read and decoded whole, one at a time.
struct TiffShape {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t chunkBytes = 0;  // one strip or tile, decoded
    std::uint64_t chunks = 0;
    std::uint64_t compressedBytes = 0;  // the byte counts of all chunks, summed
};
bool TiffFits(const TiffShape& shape, const Budget& budget);

}  // namespace codecs
