// How long the DSP takes for each record of a command list, by tables of
// measured costs. The command buffer asks right after writing a record; the
// renderer compares the list's sum with its time budget. Five versions, one
// chosen from the game's revision when the renderer opens.
#pragma once

#include <memory>

#include "audio_core/renderer/command/command_records.h"
#include "common/common_types.h"

namespace AudioCore::Renderer {

// Maps a written command record to a time cost through a set of Estimate overloads, one for each
// record class. The overloads are generated from a single list macro, which is expanded once for
// the interface and once for each of the two classes that implement it. The factory picks a
// version from the behavior object and returns it behind the interface. The sample and buffer
// counts are set at construction and have no setter, so a change of either needs a new estimator.
class BehaviorInfo;

// Every record class, in command-id order.
#define ZUNT_ESTIMATED_COMMANDS(X)                                                                                   \
    X(PcmInt16DataSourceVersion1Command)                                                                             \
    X(PcmInt16DataSourceVersion2Command)                                                                             \
    X(PcmFloatDataSourceVersion1Command)                                                                             \
    X(PcmFloatDataSourceVersion2Command)                                                                             \
    X(AdpcmDataSourceVersion1Command)                                                                                \
    X(AdpcmDataSourceVersion2Command)                                                                                \
    X(VolumeCommand)                                                                                                 \
    X(VolumeRampCommand)                                                                                             \
    X(BiquadFilterCommand)                                                                                           \
    X(MixCommand)                                                                                                    \
    X(MixRampCommand)                                                                                                \
    X(MixRampGroupedCommand)                                                                                         \
    X(DepopPrepareCommand)                                                                                           \
    X(DepopForMixBuffersCommand)                                                                                     \
    X(DelayCommand)                                                                                                  \
    X(UpsampleCommand)                                                                                               \
    X(DownMix6chTo2chCommand)                                                                                        \
    X(AuxCommand)                                                                                                    \
    X(DeviceSinkCommand)                                                                                             \
    X(CircularBufferSinkCommand)                                                                                     \
    X(ReverbCommand)                                                                                                 \
    X(I3dl2ReverbCommand)                                                                                            \
    X(PerformanceCommand)                                                                                            \
    X(ClearMixBufferCommand)                                                                                         \
    X(CopyMixBufferCommand)                                                                                          \
    X(LightLimiterVersion1Command)                                                                                   \
    X(LightLimiterVersion2Command)                                                                                   \
    X(MultiTapBiquadFilterCommand)                                                                                   \
    X(CaptureCommand)                                                                                                \
    X(CompressorCommand)

// The overload is picked at compile time from the record's concrete class; a plain ICommand
// reference matches none of them. Only the estimator's version is resolved at run time, through
// the virtual call.
class ICommandProcessingTimeEstimator {
public:
    // The factory hands out a unique_ptr to this base, so deletion goes through it and needs a
    // virtual destructor.
    virtual ~ICommandProcessingTimeEstimator() = default;
#define ZUNT_DECLARE_ESTIMATE(Command) virtual u32 Estimate(const Command& command) const = 0;
    // Expands to 30 overloads. A name added to the list makes this class and both implementing
    // classes declare one more, and each implementation then needs its definition. The helper
    // macro supplies the semicolons, so none follows here.
    ZUNT_ESTIMATED_COMMANDS(ZUNT_DECLARE_ESTIMATE)
#undef ZUNT_DECLARE_ESTIMATE
};

#define ZUNT_OVERRIDE_ESTIMATE(Command) u32 Estimate(const Command& command) const override;

// Costs that scale with the sample count, whatever it is.
class CommandProcessingTimeEstimatorVersion1 final : public ICommandProcessingTimeEstimator {
public:
    // Both counts are u32, so swapping them still compiles; samples come first here, in the other
    // constructors and in the factory.
    CommandProcessingTimeEstimatorVersion1(u32 sample_count_, u32 buffer_count_)
        : sample_count(sample_count_), buffer_count(buffer_count_) {}
    ZUNT_ESTIMATED_COMMANDS(ZUNT_OVERRIDE_ESTIMATE)

private:
    u32 sample_count;
    // The clear record has no body, so an estimate that depends on the number of buffers can only
    // take that number from here.
    u32 buffer_count;
};

// Versions 2 to 5: measured costs at 160 and 240 samples per frame; the
// versions differ in a few rows only, so one body serves them all.
class MeasuredCommandProcessingTimeEstimator : public ICommandProcessingTimeEstimator {
public:
    // Defined once for all four subclasses. A subclass that declared an Estimate of its own would
    // hide the other 29 overloads from callers holding that subclass type, so differences between
    // versions belong behind the version field.
    ZUNT_ESTIMATED_COMMANDS(ZUNT_OVERRIDE_ESTIMATE)

protected:
    MeasuredCommandProcessingTimeEstimator(u32 version_, u32 sample_count_, u32 buffer_count_)
        : version(version_), sample_count(sample_count_), buffer_count(buffer_count_) {}

private:
    // 0 for 160 samples, 1 for 240; none (logged) for any other count.
    bool Column(size_t& column) const;
    // The four PCM records share one body type, so the body alone cannot say whether it is 16-bit
    // or float, version 1 or 2. The caller, which knows the record class, passes both facts along.
    u32 DataSource(const PcmDataSourceBody& body, u32 format, bool version2_form) const;
    // ADPCM version 1 has a body of its own and needs no extra arguments. The version 2 body
    // derives from PcmDataSourceBody, so it binds to the overload above instead.
    u32 DataSource(const AdpcmDataSourceVersion1Body& body) const;
    // The effect bodies have an enabled byte but keep their parameters as raw bytes, with no
    // channel count field, so the caller has to supply the count as a number.
    u32 Effect(u32 kind, bool enabled, u16 channel_count) const;

    u32 version;
    u32 sample_count;
    u32 buffer_count;
};

#undef ZUNT_OVERRIDE_ESTIMATE

class CommandProcessingTimeEstimatorVersion2 final : public MeasuredCommandProcessingTimeEstimator {
public:
    CommandProcessingTimeEstimatorVersion2(u32 samples, u32 buffers)
        : MeasuredCommandProcessingTimeEstimator(2, samples, buffers) {}
};
class CommandProcessingTimeEstimatorVersion3 final : public MeasuredCommandProcessingTimeEstimator {
public:
    CommandProcessingTimeEstimatorVersion3(u32 samples, u32 buffers)
        : MeasuredCommandProcessingTimeEstimator(3, samples, buffers) {}
};
class CommandProcessingTimeEstimatorVersion4 final : public MeasuredCommandProcessingTimeEstimator {
public:
    CommandProcessingTimeEstimatorVersion4(u32 samples, u32 buffers)
        : MeasuredCommandProcessingTimeEstimator(4, samples, buffers) {}
};
class CommandProcessingTimeEstimatorVersion5 final : public MeasuredCommandProcessingTimeEstimator {
public:
    CommandProcessingTimeEstimatorVersion5(u32 samples, u32 buffers)
        : MeasuredCommandProcessingTimeEstimator(5, samples, buffers) {}
};

// The version the game's revision selects (version 4 shares version 5's
// check and is never selected).
std::unique_ptr<ICommandProcessingTimeEstimator> CreateCommandProcessingTimeEstimator(
    const BehaviorInfo& behavior, u32 sample_count, u32 buffer_count);
// The selected version's number, 1 to 5.
u32 CommandProcessingTimeEstimatorVersion(const BehaviorInfo& behavior);

} // namespace AudioCore::Renderer
