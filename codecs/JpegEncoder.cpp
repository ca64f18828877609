// libjpeg reports errors through error_exit, which must not return: it jumps back to the call
// that started the step, and the encoder is failed from then on.
#include "codecs/JpegEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace codecs {

struct JpegEncoder::State {
    struct Errors {
        // First member, because libjpeg holds only a pointer to base and JumpOut casts that
        // pointer back to Errors.
        jpeg_error_mgr base;
        std::jmp_buf jump;
    };
    jpeg_compress_struct info {};
    Errors errors {};
    // libjpeg's memory destination allocates this and may replace it with a larger block as the
    // output grows; freeing it is left to the destructor.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool failed = false;
    bool created = false;
};

namespace {

[[noreturn]] void JumpOut(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegEncoder::State::Errors*>(info->err)->jump, 1);
}

void Silent(j_common_ptr) { }

}  // namespace

JpegEncoder::JpegEncoder(std::uint32_t width, std::uint32_t height, int quality)
    : m_state(std::make_unique<State>())
{
    State& state = *m_state;
    state.info.err = jpeg_std_error(&state.errors.base);
    state.errors.base.error_exit = JumpOut;
    state.errors.base.output_message = Silent;
    // A failure in any libjpeg call below lands here, for example a zero width refused by
    // jpeg_start_compress. The object still gets constructed, and failed makes WriteRows and
    // Finish refuse.
    if (setjmp(state.errors.jump)) {
        state.failed = true;
        return;
    }
    jpeg_create_compress(&state.info);
    state.created = true;
    jpeg_mem_dest(&state.info, &state.buffer, &state.size);
    state.info.image_width = width;
    state.info.image_height = height;
    state.info.input_components = 3;
    state.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&state.info);
    jpeg_set_quality(&state.info, quality, TRUE);
    jpeg_start_compress(&state.info, TRUE);
}

JpegEncoder::~JpegEncoder()
{
    if (m_state->created)
        jpeg_destroy_compress(&m_state->info);
    // jpeg_destroy_compress releases libjpeg's own pools but not the output buffer. Null is fine
    // here.
    std::free(m_state->buffer);
}

bool JpegEncoder::WriteRows(const std::uint8_t* rows, std::size_t stride, std::uint32_t count)
{
    State& state = *m_state;
    // Comparing with the rows left avoids a sum that could wrap. At height 100 with 96 rows
    // written, a count of 8 exceeds 4 and is refused before any row is written.
    if (state.failed || count > state.info.image_height - state.info.next_scanline)
        return false;
    // Armed anew in each method, since a jump into a function that has already returned is
    // undefined.
    if (setjmp(state.errors.jump)) {
        state.failed = true;
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        JSAMPROW row = const_cast<JSAMPROW>(rows + i * stride);
        jpeg_write_scanlines(&state.info, &row, 1);
    }
    return true;
}

std::string JpegEncoder::Finish()
{
    State& state = *m_state;
    if (state.failed || state.info.next_scanline != state.info.image_height)
        return {};
    if (setjmp(state.errors.jump)) {
        state.failed = true;
        return {};
    }
    // This flushes the last data and sets buffer and size to their final values, so the copy has
    // to come after it.
    jpeg_finish_compress(&state.info);
    return std::string(reinterpret_cast<const char*>(state.buffer), state.size);
}

}  // namespace codecs
