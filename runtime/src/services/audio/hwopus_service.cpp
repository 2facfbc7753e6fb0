/*
 * Serves the game's Opus decoding through the audio core's decoder. The manager answers work
 * buffer size queries and opens sessions, first widening the short parameter records to the
 * extended form so that one Open handles all four open commands. A session keeps the lent transfer
 * memory beside its decoder, and a table of flags sends its eight decode commands through one
 * Decode, which works directly on the game's buffers. A session reaches the game only after its
 * decoder has initialised.
 */
#include "services/audio/hwopus_service.h"

#include <span>

#include "core/core.h"
#include "memory/memory.h"
#include "rt.h"

namespace rt::audio {
namespace {

using AudioCore::OpusDecoder::OpusMultiStreamParameters;
using AudioCore::OpusDecoder::OpusMultiStreamParametersEx;
using AudioCore::OpusDecoder::OpusParameters;
using AudioCore::OpusDecoder::OpusParametersEx;

OpusParametersEx ToEx(const OpusParameters& parameters) {
    // The braces value-initialise the record, so extended fields that the short form lacks hold
    // defaults instead of leftover stack bytes.
    OpusParametersEx ex{};
    ex.sample_rate = parameters.sample_rate;
    ex.channel_count = parameters.channel_count;
    return ex;
}

// Bytes 0 to 15 kept, the mapping moved from byte 16 to byte 24.
OpusMultiStreamParametersEx ToEx(const OpusMultiStreamParameters& parameters) {
    // Copied field by field because a block copy of the short record would leave the mapping eight
    // bytes too early.
    OpusMultiStreamParametersEx ex{};
    ex.sample_rate = parameters.sample_rate;
    ex.channel_count = parameters.channel_count;
    ex.total_stream_count = parameters.total_stream_count;
    ex.stereo_stream_count = parameters.stereo_stream_count;
    ex.mappings = parameters.mappings;
    return ex;
}

// A multistream record from input buffer 0, which must hold all of it.
template <typename Record>
Record ReadParameterBuffer(const IpcContext& context) {
    const IpcBuffer in = context.In(0);
    // A larger buffer is accepted and only its first sizeof(Record) bytes are read. The result is
    // a copy, so later guest writes do not change the parameters being used.
    if (in.size < sizeof(Record)) {
        Fatal("hwopus: parameter buffer too small (0x%llx)", static_cast<unsigned long long>(in.size));
    }
    Record record{};
    g_mem.Read(in.address, &record, sizeof(record));
    return record;
}

// The transfer memory of copy handle 0, at least size bytes.
std::shared_ptr<KTransferMemory> TransferMemory(const IpcContext& context, uint32_t size) {
    std::shared_ptr<KTransferMemory> memory;
    if (!context.copy_handles.empty()) {
        memory = std::dynamic_pointer_cast<KTransferMemory>(g_handles.Get(context.copy_handles[0]));
    }
    // Null is tested first, so the size is read only from a real object. A missing handle, a
    // handle of another kind and a memory that is too small all end here.
    if (memory == nullptr || memory->size < size) {
        Fatal("hwopus: bad transfer memory");
    }
    return memory;
}

// A game buffer as host bytes, checked against the guest's mappings.
std::span<uint8_t> HostSpan(const IpcBuffer& buffer, uint32_t mode) {
    if (buffer.size == 0) return {};
    return {g_mem.Access(buffer.address, buffer.size, mode), buffer.size};
}

} // namespace

AudioCore::OpusDecoder::OpusDecoderManager& OpusManager() {
    // Built by whichever comes first, a size query or the opening of a session, and shared by both
    // from then on.
    static AudioCore::OpusDecoder::OpusDecoderManager manager(Core::System::GetInstance());
    return manager;
}

HardwareOpusDecoderManager::HardwareOpusDecoderManager() : Service("hwopus") {
    Register(0, "OpenHardwareOpusDecoder", [this](IpcContext& c) {
        const auto parameters = c.Pop<OpusParameters>();
        // The parameters were popped in the statement before, so this pop reads the work buffer
        // size that follows them in the request.
        Open(c, ToEx(parameters), c.Pop<uint32_t>());
    });
    Register(1, "GetWorkBufferSize", [](IpcContext& c) {
        uint32_t size = 0;
        c.result = OpusManager().GetWorkBufferSize(c.Pop<OpusParameters>(), size);
        // Pushed whatever the result is; it starts at 0, so a call that fails without setting it
        // replies with 0.
        c.Push(size);
    });
    Register(2, "OpenOpusDecoderForMultiStream", [this](IpcContext& c) {
        // Multistream parameters come from input buffer 0, so the work buffer size is the first
        // value popped from the request itself.
        const auto parameters = ReadParameterBuffer<OpusMultiStreamParameters>(c);
        Open(c, ToEx(parameters), c.Pop<uint32_t>());
    });
    Register(3, "GetWorkBufferSizeForMultiStream", [](IpcContext& c) {
        uint32_t size = 0;
        c.result = OpusManager().GetWorkBufferSizeForMultiStream(ReadParameterBuffer<OpusMultiStreamParameters>(c),
                                                                 size);
        c.Push(size);
    });
    Register(4, "OpenHardwareOpusDecoderEx", [this](IpcContext& c) {
        const auto parameters = c.Pop<OpusParametersEx>();
        // These parameters are already in the extended form and go to Open without conversion.
        Open(c, parameters, c.Pop<uint32_t>());
    });
    Register(5, "GetWorkBufferSizeEx", [](IpcContext& c) {
        uint32_t size = 0;
        c.result = OpusManager().GetWorkBufferSizeEx(c.Pop<OpusParametersEx>(), size);
        c.Push(size);
    });
    Register(6, "OpenHardwareOpusDecoderForMultiStreamEx", [this](IpcContext& c) {
        const auto parameters = ReadParameterBuffer<OpusMultiStreamParametersEx>(c);
        Open(c, parameters, c.Pop<uint32_t>());
    });
    Register(7, "GetWorkBufferSizeForMultiStreamEx", [](IpcContext& c) {
        uint32_t size = 0;
        c.result = OpusManager().GetWorkBufferSizeForMultiStreamEx(
            ReadParameterBuffer<OpusMultiStreamParametersEx>(c), size);
        c.Push(size);
    });
    // Takes the same record as command 5 but asks the core through a different call, so the two
    // sizes need not agree.
    Register(8, "GetWorkBufferSizeExEx", [](IpcContext& c) {
        uint32_t size = 0;
        c.result = OpusManager().GetWorkBufferSizeExEx(c.Pop<OpusParametersEx>(), size);
        c.Push(size);
    });
    Register(9, "GetWorkBufferSizeForMultiStreamExEx", [](IpcContext& c) {
        uint32_t size = 0;
        c.result = OpusManager().GetWorkBufferSizeForMultiStreamExEx(
            ReadParameterBuffer<OpusMultiStreamParametersEx>(c), size);
        c.Push(size);
    });
}

// Instantiated for the two extended record types, each picking the matching Initialize. When that
// fails, its result goes to the game, no object is returned, and the session is dropped on return
// together with its reference to the transfer memory.
template <typename Parameters>
void HardwareOpusDecoderManager::Open(IpcContext& context, const Parameters& parameters, uint32_t work_buffer_size) {
    auto session = std::make_shared<HardwareOpusDecoder>(TransferMemory(context, work_buffer_size));
    context.result = session->Initialize(parameters);
    if (context.result == 0) context.out_objects.push_back(std::move(session));
}

// The record is filled from the member because the argument has been moved from by then. Members
// initialise in declaration order, so transfer_memory has to be declared before
// transfer_memory_record.
HardwareOpusDecoder::HardwareOpusDecoder(std::shared_ptr<KTransferMemory> memory)
    : Service("hwopus:IHardwareOpusDecoder"), transfer_memory(std::move(memory)),
      transfer_memory_record{transfer_memory->address, transfer_memory->size},
      decoder(std::make_unique<AudioCore::OpusDecoder::OpusDecoder>(Core::System::GetInstance(),
                                                                     OpusManager().GetHardwareOpus())) {
    struct DecodeCommand {
        uint32_t id;
        const char* name;
        // multistream picks the decoder call, performance adds the time taken to the reply, and
        // reset means that the request carries a reset byte, not that the decoder is reset each
        // time.
        bool multistream, performance, reset;
    };
    // Ids 1 and 3 are absent because the context commands below use them. Command 5, for example,
    // decodes multistream, replies with three values and reads no reset byte, while 8 and 9 carry
    // the same flags as 6 and 7.
    static constexpr DecodeCommand kDecodeCommands[] = {
        {0, "DecodeInterleavedOld", false, false, false},
        {2, "DecodeInterleavedForMultiStreamOld", true, false, false},
        {4, "DecodeInterleavedWithPerfOld", false, true, false},
        {5, "DecodeInterleavedForMultiStreamWithPerfOld", true, true, false},
        {6, "DecodeInterleavedWithPerfAndResetOld", false, true, true},
        {7, "DecodeInterleavedForMultiStreamWithPerfAndResetOld", true, true, true},
        {8, "DecodeInterleaved", false, true, true},
        {9, "DecodeInterleavedForMultiStream", true, true, true},
    };
    for (const DecodeCommand& command : kDecodeCommands) {
        Register(command.id, command.name,
                 [this, command](IpcContext& c) { Decode(c, command.multistream, command.performance, command.reset); });
    }
    // One handler serves both context commands, since the decoder takes the bytes the same way for
    // either kind of stream.
    const auto set_context = [this](IpcContext& c) {
        const std::span<const uint8_t> bytes = HostSpan(c.In(0), kRead);
        c.result = decoder->SetContext(bytes);
    };
    Register(1, "SetContext", set_context);
    Register(3, "SetContextForMultiStream", set_context);
}

HardwareOpusDecoder::~HardwareOpusDecoder() {
    // Destroys the decoder while the transfer memory is still referenced, whatever order the
    // members are declared in.
    decoder.reset();
}

void HardwareOpusDecoder::Decode(IpcContext& context, bool multistream, bool performance, bool reset_input) {
    bool reset = false;
    // Any nonzero byte asks for a reset. If the request ends before this byte, reset stays false
    // and decoding goes on without one.
    if (reset_input) {
        // One byte at the current position, without alignment.
        if (context.in_pos < context.in.size()) reset = context.in[context.in_pos] != 0;
        ++context.in_pos;
    }
    const std::span<const uint8_t> input = HostSpan(context.In(0), kRead);
    const std::span<uint8_t> output = HostSpan(context.Out(0), kWrite);
    uint32_t consumed = 0;
    uint32_t samples = 0;
    uint64_t time_taken = 0;
    context.result = multistream
                         ? decoder->DecodeInterleavedForMultiStream(&consumed, &time_taken, &samples, input, output, reset)
                         : decoder->DecodeInterleaved(&consumed, &time_taken, &samples, input, output, reset);
    // The reply order differs from the decoder's argument order: consumed bytes, samples, then the
    // time. The two 32-bit values fill eight bytes, which puts the 64-bit time at offset 8. They
    // are pushed on failure too, as 0 where the decoder set nothing.
    context.Push(consumed);
    context.Push(samples);
    if (performance) context.Push(time_taken);
}

} // namespace rt::audio
