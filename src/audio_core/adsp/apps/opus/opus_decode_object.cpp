/*
 * Keeps a libopus decoder inside a work buffer supplied by the caller. Initialize only views the
 * buffer as an object and settles whether its header may be used; InitializeDecoder sets up the
 * codec state and stamps the header, after which Decode, ResetDecoder and Shutdown can work on it.
 * The single-stream and multistream classes take the same steps through different libopus calls
 * and share the header helpers, so a change to a helper affects both. Status results are libopus
 * codes.
 */
#include "audio_core/adsp/apps/opus/opus_decode_object.h"

#include <opus.h>
#include <opus_multistream.h>

#include <algorithm>
#include <climits>

#include "common/assert.h"

namespace AudioCore::ADSP::OpusDecoder {
namespace {

// Marks the header at the buffer usable for this call: a fresh one, or one
// initialised at this very address.
DecodeObjectHeader& TakeHeader(u64 buffer, u64 buffer2) {
    // The header is read before anything is known about the contents, so the buffer must have at
    // least 32 accessible bytes, aligned for the header's 8-byte fields.
    auto& header = *reinterpret_cast<DecodeObjectHeader*>(buffer);
    if (header.magic != kDecodeObjectMagic) {
        // Without the magic the remaining fields are leftover bytes, so both flags are set before
        // anyone tests them.
        header.initialized = false;
        header.state_valid = true;
    } else if (!header.initialized || header.self == buffer2) {
        header.state_valid = true;
    }
    return header;
}

// Called only once libopus has accepted the parameters. After a failed setup a fresh buffer still
// lacks the magic, so it is taken as fresh again and setup can be retried.
void StampHeader(DecodeObjectHeader& header) {
    header.magic = kDecodeObjectMagic;
    header.initialized = true;
    header.state_valid = true;
    header.self = reinterpret_cast<u64>(&header);
    header.final_range = 0;
}

// Nothing is freed, because the codec state lives in the caller's buffer. Clearing the magic makes
// the buffer count as fresh, so a second shutdown that goes through Initialize finds initialized
// false and returns OPUS_OK; without Initialize it finds state_valid false and is refused.
s32 ShutdownHeader(DecodeObjectHeader& header) {
    if (!header.state_valid) {
        return OPUS_INVALID_STATE;
    }
    if (!header.initialized) {
        return OPUS_OK;
    }
    header.magic = 0;
    header.initialized = false;
    header.state_valid = false;
    header.self = 0;
    header.final_range = 0;
    header.decoder = nullptr;
    return OPUS_OK;
}

void* StateAfter(DecodeObjectHeader& header) {
    // A header at 0x1000 puts the codec state at 0x1020.
    return reinterpret_cast<u8*>(&header) + kDecodeObjectHeaderSize;
}

// libopus takes sizes as int.
int IntSize(u64 size) {
    // Clamps because a plain cast would wrap: a size of 0x100000000 would turn into 0, while here
    // it becomes INT_MAX.
    return static_cast<int>(std::min<u64>(size, INT_MAX));
}

} // namespace

bool IsValidChannelCount(u32 channel_count) {
    return channel_count == 1 || channel_count == 2;
}

bool IsValidMultiStreamStreamCounts(u32 total_stream_count, u32 stereo_stream_count) {
    return total_stream_count >= 1 && total_stream_count <= 255 && static_cast<s32>(stereo_stream_count) >= 0 &&
           stereo_stream_count <= total_stream_count;
}

u32 OpusDecodeObject::GetWorkBufferSize(u32 channel_count) {
    if (!IsValidChannelCount(channel_count)) {
        return 0;
    }
    return static_cast<u32>(opus_decoder_get_size(static_cast<int>(channel_count))) + kDecodeObjectHeaderSize;
}

OpusDecodeObject& OpusDecodeObject::Initialize(u64 buffer, u64 buffer2) {
    TakeHeader(buffer, buffer2);
    return *reinterpret_cast<OpusDecodeObject*>(buffer);
}

s32 OpusDecodeObject::InitializeDecoder(u32 sample_rate, u32 channel_count) {
    if (!header.state_valid) {
        return OPUS_INVALID_STATE;
    }
    // An initialised object keeps its codec state and reports success; the new parameters are not
    // compared with the earlier ones.
    if (header.initialized) {
        return OPUS_OK;
    }
    // Must come before the libopus call, because State() returns this pointer.
    header.decoder = StateAfter(header);
    const s32 status =
        opus_decoder_init(State(), static_cast<opus_int32>(sample_rate), static_cast<int>(channel_count));
    if (status != OPUS_OK) {
        return status;
    }
    StampHeader(header);
    return OPUS_OK;
}

s32 OpusDecodeObject::Shutdown() {
    return ShutdownHeader(header);
}

s32 OpusDecodeObject::ResetDecoder() {
    // Uses the stored pointer without looking at the flags, so InitializeDecoder must have
    // succeeded on this buffer first.
    return opus_decoder_ctl(State(), OPUS_RESET_STATE);
}

s32 OpusDecodeObject::Decode(u32& out_sample_count, u64 output, u64 output_size, u64 input, u64 input_size) {
    ASSERT_MSG(header.initialized, "initialized");
    out_sample_count = 0;
    if (!header.state_valid) {
        return OPUS_INVALID_STATE;
    }
    // libopus takes the output size as room in samples per channel, not in bytes, and returns the
    // samples decoded per channel or a negative error code. On an error the count stays 0.
    const int result = opus_decode(State(), reinterpret_cast<const u8*>(input), IntSize(input_size),
                                   reinterpret_cast<opus_int16*>(output), IntSize(output_size), 0);
    if (result < 0) {
        return result;
    }
    out_sample_count = static_cast<u32>(result);
    // The final range is the range coder's end state, which a caller can compare with the
    // encoder's to detect a wrong decode. The status of this query becomes the result of the call.
    return opus_decoder_ctl(State(), OPUS_GET_FINAL_RANGE(&header.final_range));
}

u32 OpusMultiStreamDecodeObject::GetWorkBufferSize(u32 total_stream_count, u32 stereo_stream_count) {
    if (!IsValidMultiStreamStreamCounts(total_stream_count, stereo_stream_count)) {
        return 0;
    }
    return static_cast<u32>(opus_multistream_decoder_get_size(static_cast<int>(total_stream_count),
                                                              static_cast<int>(stereo_stream_count))) +
           kDecodeObjectHeaderSize;
}

OpusMultiStreamDecodeObject& OpusMultiStreamDecodeObject::Initialize(u64 buffer, u64 buffer2) {
    TakeHeader(buffer, buffer2);
    return *reinterpret_cast<OpusMultiStreamDecodeObject*>(buffer);
}

s32 OpusMultiStreamDecodeObject::InitializeDecoder(u32 sample_rate, u32 total_stream_count, u32 channel_count,
                                                   u32 stereo_stream_count, const u8* mapping) {
    if (!header.state_valid) {
        return OPUS_INVALID_STATE;
    }
    if (header.initialized) {
        return OPUS_OK;
    }
    header.decoder = StateAfter(header);
    // libopus wants the channel count before the stream counts, the reverse of this method's
    // parameters. mapping needs one entry for each output channel.
    const s32 status = opus_multistream_decoder_init(
        State(), static_cast<opus_int32>(sample_rate), static_cast<int>(channel_count),
        static_cast<int>(total_stream_count), static_cast<int>(stereo_stream_count), mapping);
    if (status != OPUS_OK) {
        return status;
    }
    StampHeader(header);
    return OPUS_OK;
}

s32 OpusMultiStreamDecodeObject::Shutdown() {
    return ShutdownHeader(header);
}

s32 OpusMultiStreamDecodeObject::ResetDecoder() {
    return opus_multistream_decoder_ctl(State(), OPUS_RESET_STATE);
}

s32 OpusMultiStreamDecodeObject::Decode(u32& out_sample_count, u64 output, u64 output_size, u64 input,
                                        u64 input_size) {
    ASSERT_MSG(header.initialized, "initialized");
    out_sample_count = 0;
    if (!header.state_valid) {
        return OPUS_INVALID_STATE;
    }
    const int result =
        opus_multistream_decode(State(), reinterpret_cast<const u8*>(input), IntSize(input_size),
                                reinterpret_cast<opus_int16*>(output), IntSize(output_size), 0);
    if (result < 0) {
        return result;
    }
    out_sample_count = static_cast<u32>(result);
    return opus_multistream_decoder_ctl(State(), OPUS_GET_FINAL_RANGE(&header.final_range));
}

} // namespace AudioCore::ADSP::OpusDecoder
