// JPEG through libjpeg's 6b interface, reduced while decoding (DCT scaling, then a box filter), and
// libexif for the orientation and the EXIF thumbnail. libjpeg reports errors through error_exit,
// which must not return; ours jumps back into the function that armed it. Those functions keep no
// object with a destructor in their frame: everything such lives in a JpegJob owned by the caller.
#include "thumbnails/Decoders.h"

#include <libexif/exif-data.h>

#include <QBuffer>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

// jpeglib.h needs size_t and FILE declared first, and jerror.h's macros use its types.
#include <jpeglib.h>

#include <jerror.h>

namespace thumbnails::detail {

namespace {

// Real files have about ten scans; thousands of empty ones only make a small file slow to refuse.
constexpr int kMaxScans = 1000;
constexpr std::size_t kSourceBufferSize = 64 * 1024;
const char kExifHeader[] = "Exif\0\0";

struct JpegJob {
    jpeg_decompress_struct decoder{};
    struct Errors {
        jpeg_error_mgr base;
        std::jmp_buf jump;
        bool damaged;
    } errors{};
    struct Source {
        jpeg_source_mgr base;
        QIODevice* device;
        JOCTET* buffer;
        bool started;
    } source{};
    jpeg_progress_mgr progress{};
    std::vector<JOCTET> buffer = std::vector<JOCTET>(kSourceBufferSize);
    std::vector<JSAMPLE> row;
    QByteArray exif;
    std::optional<Downsampler> sampler;
    bool created = false;

    ~JpegJob()
    {
        if (created)
            jpeg_destroy_decompress(&decoder);
    }
};

[[noreturn]] void JumpOut(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegJob::Errors*>(info->err)->jump, 1);
}

// Truncation and broken entropy data make libjpeg fill in grey and warn; such a picture is refused
// rather than shown half grey. Harmless oddities (extra bytes between markers) are let through.
void NoteWarning(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    auto* errors = reinterpret_cast<JpegJob::Errors*>(info->err);
    switch (errors->base.msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION: errors->damaged = true; break;
    default: break;
    }
}

void Silence(j_common_ptr)
{
}

void LimitScans(j_common_ptr info)
{
    auto* decoder = reinterpret_cast<j_decompress_ptr>(info);
    if (decoder->input_scan_number > kMaxScans)
        ERREXIT(decoder, JERR_NOT_COMPILED);
}

void InitSource(j_decompress_ptr decoder)
{
    reinterpret_cast<JpegJob::Source*>(decoder->src)->started = false;
}

boolean FillInputBuffer(j_decompress_ptr decoder)
{
    auto* source = reinterpret_cast<JpegJob::Source*>(decoder->src);
    const qint64 size = source->device->read(reinterpret_cast<char*>(source->buffer), kSourceBufferSize);
    if (size <= 0) {
        if (!source->started)
            ERREXIT(decoder, JERR_INPUT_EMPTY);
        // End a truncated file with an EOI marker, as libjpeg's own sources do.
        WARNMS(decoder, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        source->base.next_input_byte = source->buffer;
        source->base.bytes_in_buffer = 2;
        return TRUE;
    }
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = static_cast<size_t>(size);
    source->started = true;
    return TRUE;
}

void SkipInputData(j_decompress_ptr decoder, long count)
{
    auto* source = reinterpret_cast<JpegJob::Source*>(decoder->src);
    if (count <= 0)
        return;
    const auto wanted = static_cast<size_t>(count);
    if (wanted <= source->base.bytes_in_buffer) {
        source->base.next_input_byte += wanted;
        source->base.bytes_in_buffer -= wanted;
        return;
    }
    const qint64 beyond = static_cast<qint64>(wanted - source->base.bytes_in_buffer);
    source->base.bytes_in_buffer = 0;
    source->device->skip(beyond);
}

void TermSource(j_decompress_ptr)
{
}

// Reads the header, keeping the APP1 segment that holds EXIF. False when it does not decode.
bool ReadHeader(JpegJob& job, QIODevice& device, const ReaderLimits& limits)
{
    jpeg_decompress_struct& decoder = job.decoder;
    if (setjmp(job.errors.jump))
        return false;
    decoder.err = jpeg_std_error(&job.errors.base);
    job.errors.base.error_exit = JumpOut;
    job.errors.base.emit_message = NoteWarning;
    job.errors.base.output_message = Silence;
    jpeg_create_decompress(&decoder);
    job.created = true;
    decoder.mem->max_memory_to_use = static_cast<long>(limits.maxMemory);

    job.source.base.init_source = InitSource;
    job.source.base.fill_input_buffer = FillInputBuffer;
    job.source.base.skip_input_data = SkipInputData;
    job.source.base.resync_to_restart = jpeg_resync_to_restart;
    job.source.base.term_source = TermSource;
    job.source.device = &device;
    job.source.buffer = job.buffer.data();
    decoder.src = &job.source.base;
    job.progress.progress_monitor = LimitScans;
    decoder.progress = &job.progress;

    jpeg_save_markers(&decoder, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&decoder, TRUE) != JPEG_HEADER_OK)
        return false;
    for (jpeg_saved_marker_ptr marker = decoder.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= sizeof kExifHeader - 1
            && std::memcmp(marker->data, kExifHeader, sizeof kExifHeader - 1) == 0) {
            job.exif = QByteArray(reinterpret_cast<const char*>(marker->data),
                                  static_cast<qsizetype>(marker->data_length));
            break;
        }
    }
    return true;
}

// Decodes the picture scaled down by the largest DCT factor that keeps it at least `target` big,
// into job.sampler. False when it does not decode or is damaged.
bool DecodeScaled(JpegJob& job, QSize target)
{
    jpeg_decompress_struct& decoder = job.decoder;
    if (setjmp(job.errors.jump))
        return false;
    switch (decoder.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB: decoder.out_color_space = JCS_RGB; break;
    case JCS_CMYK:
    case JCS_YCCK: decoder.out_color_space = JCS_CMYK; break;
    default: return false;
    }
    // A thumbnail does not show the difference; the fast paths roughly halve the time.
    decoder.dct_method = JDCT_IFAST;
    decoder.do_fancy_upsampling = FALSE;
    decoder.do_block_smoothing = FALSE;
    decoder.scale_num = 1;
    for (unsigned denominator : {8u, 4u, 2u, 1u}) {
        decoder.scale_denom = denominator;
        jpeg_calc_output_dimensions(&decoder);
        if (decoder.output_width >= static_cast<JDIMENSION>(target.width())
            && decoder.output_height >= static_cast<JDIMENSION>(target.height()))
            break;
    }
    if (!jpeg_start_decompress(&decoder))
        return false;
    const JDIMENSION width = decoder.output_width;
    const int components = decoder.output_components;
    job.row.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(components));
    if (decoder.out_color_space == JCS_CMYK)
        job.row.resize(static_cast<std::size_t>(width) * 4 + static_cast<std::size_t>(width) * 3);
    job.sampler.emplace(width, decoder.output_height, target);
    JSAMPLE* row = job.row.data();
    JSAMPLE* rgb = row + static_cast<std::size_t>(width) * 4;
    while (decoder.output_scanline < decoder.output_height) {
        const JDIMENSION y = decoder.output_scanline;
        if (jpeg_read_scanlines(&decoder, &row, 1) != 1 || job.errors.damaged)
            return false;
        if (decoder.out_color_space == JCS_CMYK) {
            // Adobe writes CMYK inverted, and every CMYK JPEG in use comes from Adobe's encoders.
            for (JDIMENSION x = 0; x < width; ++x) {
                const unsigned black = row[x * 4 + 3];
                for (int c = 0; c < 3; ++c)
                    rgb[x * 3 + c] = static_cast<JSAMPLE>((row[x * 4 + c] * black + 127) / 255);
            }
            job.sampler->AddRow(y, 0, width, rgb, Downsampler::Layout::Rgb);
        } else {
            job.sampler->AddRow(y, 0, width, row, Downsampler::Layout::Rgb);
        }
    }
    return !job.errors.damaged;
}

struct ExifFacts {
    int orientation = 1;
    QByteArray thumbnail;
};

ExifFacts ReadExif(const QByteArray& segment)
{
    ExifFacts facts;
    ExifData* data = exif_data_new();
    if (!data)
        return facts;
    // Read what is there; repairing the block to the standard is work a reader does not need.
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_option(data, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(data, reinterpret_cast<const unsigned char*>(segment.constData()),
                        static_cast<unsigned>(segment.size()));
    if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION); entry
        && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data && entry->size >= 2)
        facts.orientation = exif_get_short(entry->data, exif_data_get_byte_order(data));
    if (data->data && data->size > 0)
        facts.thumbnail
            = QByteArray(reinterpret_cast<const char*>(data->data), static_cast<qsizetype>(data->size));
    exif_data_unref(data);
    return facts;
}

// True when `image` is a usable stand-in for a picture whose thumbnail is `target`: as big and of
// the same shape (some cameras pad their EXIF thumbnail with black bars to 4:3).
bool Fits(const QImage& image, QSize target)
{
    const auto close = [](int got, int wanted) { return std::abs(got - wanted) <= std::max(1, wanted / 50); };
    return !image.isNull() && close(image.width(), target.width()) && close(image.height(), target.height());
}

}  // namespace

QImage ReadJpeg(QIODevice& device, int size, const ReaderLimits& limits, bool useExifThumbnail)
{
    JpegJob job;
    if (!ReadHeader(job, device, limits))
        return {};
    const std::uint64_t width = job.decoder.image_width;
    const std::uint64_t height = job.decoder.image_height;
    if (width == 0 || height == 0 || width * height > limits.maxPixels)
        return {};
    const QSize target = FitSize(width, height, size);

    ExifFacts exif;
    if (useExifThumbnail && !job.exif.isEmpty())
        exif = ReadExif(job.exif);
    if (!exif.thumbnail.isEmpty()) {
        QBuffer buffer(&exif.thumbnail);
        buffer.open(QIODevice::ReadOnly);
        ReaderLimits small = limits;
        small.maxPixels = std::min(limits.maxPixels, limits.maxHeldPixels);
        const QImage thumbnail = ReadJpeg(buffer, size, small, false);
        if (Fits(thumbnail, target))
            return ApplyExifOrientation(thumbnail, exif.orientation);
    }
    if (!DecodeScaled(job, target))
        return {};
    return ApplyExifOrientation(job.sampler->Result(), exif.orientation);
}

}  // namespace thumbnails::detail
