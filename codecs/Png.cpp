// PNG through libpng. libpng reports errors by jumping back to the most recent setjmp on its jump
// buffer; each function here that sets one (those named Guarded) keeps no object with a
// destructor in its frame.
#include "codecs/Png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace codecs {

namespace {

// libpng's memory, counted against the budget. An allocation beyond it fails; libpng gives up on
// most, but goes on without some, so the decode is refused afterwards too.
struct MemoryAccount {
    std::uint64_t limit = 0;
    std::uint64_t used = 0;
    bool exceeded = false;
};

}  // namespace

struct PngDecoder::State {
    State(ByteSource& source, const Budget& budget, const PngOptions& options)
        : source(source)
        , budget(budget)
        , options(options)
        , account { .limit = budget.memory }
    {
    }
    ~State() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }

    ByteSource& source;
    Budget budget;
    PngOptions options;
    MemoryAccount account;
    png_structp png = nullptr;
    png_infop info = nullptr;
    int passes = 0;
    bool headerRead = false;
    bool stopped = false;
    std::map<std::string, std::string> texts;
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rows;
};

namespace {

using State = PngDecoder::State;

[[noreturn]] void JumpOut(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void Silence(png_structp, png_const_charp)
{
}

// Each block carries its size in front, at an offset that keeps the block aligned for any type.
constexpr size_t kSizeField = alignof(std::max_align_t);

png_voidp Allocate(png_structp png, png_alloc_size_t size)
{
    auto* account = static_cast<MemoryAccount*>(png_get_mem_ptr(png));
    if (size > account->limit - account->used) {
        account->exceeded = true;
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(kSizeField + size));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    account->used += size;
    return block + kSizeField;
}

void Free(png_structp png, png_voidp pointer)
{
    if (!pointer)
        return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kSizeField;
    png_alloc_size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    static_cast<MemoryAccount*>(png_get_mem_ptr(png))->used -= size;
    std::free(block);
}

void ReadData(png_structp png, png_bytep data, size_t length)
{
    auto* state = static_cast<State*>(png_get_io_ptr(png));
    if (state->source.Read(data, length) != length)
        png_error(png, "truncated");
}

// Inflates at most `limit` bytes of `compressed`; false when the stream is broken or holds more.
bool InflateBounded(const png_byte* compressed, size_t size, size_t limit, std::string& text)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return false;
    text.assign(limit + 1, '\0');
    stream.next_in = const_cast<png_bytep>(compressed);
    stream.avail_in = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
    stream.next_out = reinterpret_cast<Bytef*>(text.data());
    stream.avail_out = static_cast<uInt>(limit + 1);
    const int result = inflate(&stream, Z_FINISH);
    const size_t produced = limit + 1 - stream.avail_out;
    inflateEnd(&stream);
    text.resize(produced);
    return result == Z_STREAM_END && produced <= limit;
}

// The text of a tEXt, zTXt or iTXt chunk whose key is wanted, as its chunk holds it. A compressed
// text is inflated only then, and never beyond the limit: a chunk of a few KiB can inflate to
// gigabytes.
int ReadTextChunk(png_structp png, png_unknown_chunkp chunk)
{
    auto* state = static_cast<State*>(png_get_user_chunk_ptr(png));
    const auto* data = chunk->data;
    const size_t size = chunk->size;
    const auto* keyEnd = static_cast<const png_byte*>(std::memchr(data, 0, std::min<size_t>(size, 80)));
    if (!keyEnd)
        return 1;
    const std::string key(reinterpret_cast<const char*>(data), static_cast<size_t>(keyEnd - data));
    const auto& wanted = state->options.textKeys;
    if (std::find(wanted.begin(), wanted.end(), key) == wanted.end() || state->texts.contains(key))
        return 1;
    const png_byte* rest = keyEnd + 1;
    size_t restSize = size - static_cast<size_t>(rest - data);
    const auto chunkIs = [&](const char* name) { return std::memcmp(chunk->name, name, 4) == 0; };
    bool compressed = false;
    if (chunkIs("zTXt")) {
        // The compression method, then the stream.
        if (restSize < 1 || rest[0] != 0)
            return 1;
        compressed = true;
        ++rest, --restSize;
    } else if (chunkIs("iTXt")) {
        // Compression flag and method, then a language tag and a translated key, each ended by 0.
        if (restSize < 2)
            return 1;
        compressed = rest[0] != 0;
        rest += 2, restSize -= 2;
        for (int field = 0; field < 2; ++field) {
            const auto* end = static_cast<const png_byte*>(std::memchr(rest, 0, restSize));
            if (!end)
                return 1;
            restSize -= static_cast<size_t>(end + 1 - rest);
            rest = end + 1;
        }
    }
    std::string text;
    if (compressed) {
        if (!InflateBounded(rest, restSize, state->options.maxTextBytes, text))
            return 1;
    } else {
        if (restSize > state->options.maxTextBytes)
            return 1;
        text.assign(reinterpret_cast<const char*>(rest), restSize);
    }
    state->texts.emplace(key, std::move(text));
    return 1;
}

bool ReadHeaderGuarded(State& state)
{
    png_structp png = state.png;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &state, ReadData);
    // Text, colour profiles and the other ancillary chunks (all but tRNS) are skipped unread: a
    // compressed one can inflate a thousandfold. The wanted texts are read by ReadTextChunk.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    if (!state.options.textKeys.empty()) {
        static const png_byte kTextChunks[] = "tEXt\0zTXt\0iTXt";
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, kTextChunks, 3);
        png_set_read_user_chunk_fn(png, &state, ReadTextChunk);
    }
    png_read_info(png, state.info);
    return png_get_image_width(png, state.info) > 0 && png_get_image_height(png, state.info) > 0;
}

PngShape ShapeOf(const State& state)
{
    return {
        .width = png_get_image_width(state.png, state.info),
        .height = png_get_image_height(state.png, state.info),
        .rowBytes = png_get_rowbytes(state.png, state.info),
    };
}

bool Stop(State& state)
{
    state.stopped = state.options.stop && state.options.stop->load(std::memory_order_relaxed);
    return state.stopped;
}

bool CheckGuarded(State& state, png_bytep row)
{
    png_structp png = state.png;
    if (setjmp(png_jmpbuf(png)))
        return false;
    const png_uint_32 height = png_get_image_height(png, state.info);
    for (int pass = 0; pass < state.passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            if (Stop(state))
                return false;
            png_read_row(png, row, nullptr);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

// Asks libpng for 8-bit RGBA, or for the rows as stored; the number of passes, 0 on error.
int SetUpRowsGuarded(State& state, bool rgba)
{
    png_structp png = state.png;
    if (setjmp(png_jmpbuf(png)))
        return 0;
    if (rgba) {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, state.info);
    return passes;
}

bool DecodeGuarded(State& state, RowSink& rows, png_uint_32 width, png_uint_32 height)
{
    png_structp png = state.png;
    if (setjmp(png_jmpbuf(png)))
        return false;
    if (state.passes == 1) {
        for (png_uint_32 y = 0; y < height; ++y) {
            if (Stop(state))
                return false;
            png_read_row(png, state.pixels.data(), nullptr);
            rows.Row(y, 0, width, state.pixels.data());
        }
    } else {
        // libpng gives an interlaced picture only whole.
        png_read_image(png, state.rows.data());
        for (png_uint_32 y = 0; y < height; ++y)
            rows.Row(y, 0, width, state.rows[y]);
    }
    // With an info structure, for libpng skips every chunk after the image unread without one: text
    // chunks may stand there too (ImageMagick puts a thumbnail's keys there).
    if (!state.options.textKeys.empty())
        png_read_end(png, state.info);
    return true;
}

DecodeStatus Outcome(const State& state, bool finished)
{
    if (state.stopped)
        return DecodeStatus::kStopped;
    return finished && !state.account.exceeded ? DecodeStatus::kDecoded : DecodeStatus::kUnreadable;
}

}  // namespace

PngDecoder::PngDecoder(ByteSource& source, const Budget& budget, const PngOptions& options)
    : m_state(std::make_unique<State>(source, budget, options))
{
    State& state = *m_state;
    state.png = png_create_read_struct_2(
        PNG_LIBPNG_VER_STRING, nullptr, JumpOut, Silence, &state.account, Allocate, Free);
    state.info = state.png ? png_create_info_struct(state.png) : nullptr;
}

PngDecoder::~PngDecoder() = default;

DecodeStatus PngDecoder::ReadHeader()
{
    State& state = *m_state;
    state.headerRead = state.info && ReadHeaderGuarded(state) && PngFits(ShapeOf(state), state.budget);
    return state.headerRead ? DecodeStatus::kDecoded : Outcome(state, false);
}

std::uint32_t PngDecoder::Width() const
{
    return m_state->headerRead ? png_get_image_width(m_state->png, m_state->info) : 0;
}

std::uint32_t PngDecoder::Height() const
{
    return m_state->headerRead ? png_get_image_height(m_state->png, m_state->info) : 0;
}

DecodeStatus PngDecoder::Check()
{
    State& state = *m_state;
    if (!state.headerRead)
        return DecodeStatus::kUnreadable;
    state.passes = SetUpRowsGuarded(state, false);
    if (state.passes == 0)
        return Outcome(state, false);
    std::vector<png_byte> row(png_get_rowbytes(state.png, state.info));
    return Outcome(state, CheckGuarded(state, row.data()));
}

DecodeStatus PngDecoder::Decode(RowSink& rows)
{
    State& state = *m_state;
    if (!state.headerRead)
        return DecodeStatus::kUnreadable;
    state.passes = SetUpRowsGuarded(state, true);
    const png_uint_32 width = Width();
    const png_uint_32 height = Height();
    if (state.passes == 0 || png_get_rowbytes(state.png, state.info) != std::size_t(width) * 4)
        return Outcome(state, false);
    if (state.passes == 1) {
        state.pixels.resize(std::size_t(width) * 4);
    } else {
        if (std::uint64_t(width) * height > state.budget.maxHeldPixels)
            return DecodeStatus::kUnreadable;
        state.pixels.resize(std::size_t(width) * height * 4);
        state.rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            state.rows[y] = state.pixels.data() + std::size_t(y) * width * 4;
    }
    if (!rows.Start(width, height, PixelLayout::kRgba))
        return DecodeStatus::kUnreadable;
    return Outcome(state, DecodeGuarded(state, rows, width, height));
}

std::string PngDecoder::Text(const std::string& key) const
{
    const auto found = m_state->texts.find(key);
    return found == m_state->texts.end() ? std::string() : found->second;
}

}  // namespace codecs
