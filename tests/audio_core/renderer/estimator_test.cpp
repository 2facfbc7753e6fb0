// The processing-time estimators against the fixture written from their
// tables by estimator_tables.py (every cell, the error lines and the values
// without a message), and the version each revision selects.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio_core/renderer/behavior/behavior_info.h"
#include "audio_core/renderer/command/command_processing_time_estimator.h"
#include "audio_core/renderer/game_records.h"
#include "log_capture.h"

namespace {

using namespace AudioCore::Renderer;

// A case line's "name=value" fields.
struct Fields {
    // Kept as text and converted on reading, since the same line format carries integers, floats
    // and lists.
    std::map<std::string, std::string> values;
    // A missing field gives the fallback, so a case line names only the integers that matter to
    // its record.
    long Int(const std::string& name, long fallback = 0) const {
        const auto it = values.find(name);
        return it == values.end() ? fallback : std::strtol(it->second.c_str(), nullptr, 10);
    }
    // Unlike Int, this has no fallback: at() throws when the field is missing, so an incomplete
    // case line cannot pass as 0.
    f32 Float(const std::string& name) const { return std::strtof(values.at(name).c_str(), nullptr); }
    // Splits at the commas, so "1,0.5" gives two values. A missing field throws here too.
    std::vector<f32> Floats(const std::string& name) const {
        std::vector<f32> out;
        std::stringstream list(values.at(name));
        for (std::string item; std::getline(list, item, ',');) {
            out.push_back(std::strtof(item.c_str(), nullptr));
        }
        return out;
    }
};

using Estimator = ICommandProcessingTimeEstimator;
using Runner = std::function<u32(const Estimator&, const Fields&)>;

// Builds the function that turns a case line into one estimate: it makes a zeroed command of type
// T, lets fill set the fields this record's cost depends on, and asks the estimator. T is fixed at
// compile time, which selects the matching Estimate overload, while the estimator's version is
// decided at run time.
template <typename T>
Runner RunnerFor(std::function<void(T&, const Fields&)> fill = {}) {
    // Captured by value, because the runner is stored in the map long after this call has
    // returned.
    return [fill](const Estimator& estimator, const Fields& fields) {
        T command{};
        // A command counts as enabled unless the line says enabled=0.
        command.enabled = fields.Int("enabled", 1) != 0;
        // Records without fields of their own pass no fill, and calling an empty std::function
        // would throw.
        if (fill) {
            fill(command, fields);
        }
        return estimator.Estimate(command);
    };
}

// Shared by the data sources, which are costed here from the rate, the pitch and the resampling
// quality. Pitch is read with Float, so each of their lines has to name it.
template <typename T>
Runner Source() {
    return RunnerFor<T>([](T& command, const Fields& f) {
        command.body.sample_rate = static_cast<u32>(f.Int("rate"));
        command.body.pitch = f.Float("pitch");
        command.body.src_quality = static_cast<u8>(f.Int("quality"));
    });
}

// The parameter copy's channel count and, for the limiter, its statistics
// flag and processing mode.
template <typename T>
Runner ChannelEffect() {
    return RunnerFor<T>([](T& command, const Fields& f) {
        const auto channels = static_cast<u16>(f.Int("channels"));
        // The command holds the parameter as plain bytes, so the count is copied to its offset.
        // That offset counts from the channel head, which works because the head stands at the
        // start of the record.
        std::memcpy(command.body.parameter.data() + offsetof(ZuntChannelEffectHead, channel_count), &channels, 2);
        // The limiter is recognized by the size of its parameter array alone, at compile time. Any
        // other command used here with an array of the same size would take this branch as well.
        if constexpr (sizeof(command.body.parameter) == sizeof(ZuntLightLimiterParameter)) {
            command.body.parameter[offsetof(ZuntLightLimiterParameter, statistics_enabled)] =
                static_cast<u8>(f.Int("stats"));
            const auto mode = static_cast<s32>(f.Int("mode"));
            std::memcpy(command.body.parameter.data() + offsetof(ZuntLightLimiterParameter, processing_mode),
                        &mode, 4);
        }
    });
}

// Maps the record name in a case line to its runner. The names must match the fixture's text
// exactly, and a record that the fixture gains needs an entry here, or its line fails the lookup.
std::map<std::string, Runner> Runners() {
    std::map<std::string, Runner> runners{
        {"PcmInt16DataSourceVersion1Command", Source<PcmInt16DataSourceVersion1Command>()},
        {"PcmInt16DataSourceVersion2Command", Source<PcmInt16DataSourceVersion2Command>()},
        {"PcmFloatDataSourceVersion1Command", Source<PcmFloatDataSourceVersion1Command>()},
        {"PcmFloatDataSourceVersion2Command", Source<PcmFloatDataSourceVersion2Command>()},
        {"AdpcmDataSourceVersion1Command", Source<AdpcmDataSourceVersion1Command>()},
        {"AdpcmDataSourceVersion2Command", Source<AdpcmDataSourceVersion2Command>()},
        {"VolumeCommand", RunnerFor<VolumeCommand>()},
        {"VolumeRampCommand", RunnerFor<VolumeRampCommand>()},
        {"BiquadFilterCommand", RunnerFor<BiquadFilterCommand>()},
        {"MixCommand", RunnerFor<MixCommand>()},
        {"MixRampCommand", RunnerFor<MixRampCommand>()},
        {"MixRampGroupedCommand", RunnerFor<MixRampGroupedCommand>([](auto& c, const Fields& f) {
             // The count is read separately from the two lists, so a line can give more volumes
             // than are in use, or fewer. The lists are copied from index 0 and must fit the
             // command's arrays.
             c.body.buffer_count = static_cast<s32>(f.Int("count"));
             const auto volumes = f.Floats("vols");
             const auto previous = f.Floats("prev");
             std::copy(volumes.begin(), volumes.end(), c.body.volumes.begin());
             std::copy(previous.begin(), previous.end(), c.body.prev_volumes.begin());
         })},
        {"DepopPrepareCommand", RunnerFor<DepopPrepareCommand>()},
        {"DepopForMixBuffersCommand",
         RunnerFor<DepopForMixBuffersCommand>([](auto& c, const Fields& f) { c.body.count = f.Int("count"); })},
        {"DelayCommand", ChannelEffect<DelayCommand>()},
        {"UpsampleCommand", RunnerFor<UpsampleCommand>()},
        {"DownMix6chTo2chCommand", RunnerFor<DownMix6chTo2chCommand>()},
        {"AuxCommand", RunnerFor<AuxCommand>()},
        {"DeviceSinkCommand", RunnerFor<DeviceSinkCommand>([](auto& c, const Fields& f) {
             c.body.input_count = static_cast<u32>(f.Int("inputs"));
         })},
        {"CircularBufferSinkCommand", RunnerFor<CircularBufferSinkCommand>([](auto& c, const Fields& f) {
             c.body.input_count = static_cast<u32>(f.Int("inputs"));
         })},
        {"ReverbCommand", ChannelEffect<ReverbCommand>()},
        {"I3dl2ReverbCommand", ChannelEffect<I3dl2ReverbCommand>()},
        {"PerformanceCommand", RunnerFor<PerformanceCommand>()},
        {"ClearMixBufferCommand", RunnerFor<ClearMixBufferCommand>()},
        {"CopyMixBufferCommand", RunnerFor<CopyMixBufferCommand>()},
        {"LightLimiterVersion1Command", ChannelEffect<LightLimiterVersion1Command>()},
        {"LightLimiterVersion2Command", ChannelEffect<LightLimiterVersion2Command>()},
        {"MultiTapBiquadFilterCommand", RunnerFor<MultiTapBiquadFilterCommand>()},
        {"CaptureCommand", RunnerFor<CaptureCommand>()},
        {"CompressorCommand", ChannelEffect<CompressorCommand>()},
    };
    return runners;
}

// The sample and buffer counts belong to the estimator and not to a command, so each case line
// gets its own. Any version other than 1 to 4 gives version 5.
std::unique_ptr<Estimator> MakeEstimator(u32 version, u32 samples, u32 buffers) {
    switch (version) {
    case 1:
        return std::make_unique<CommandProcessingTimeEstimatorVersion1>(samples, buffers);
    case 2:
        return std::make_unique<CommandProcessingTimeEstimatorVersion2>(samples, buffers);
    case 3:
        return std::make_unique<CommandProcessingTimeEstimatorVersion3>(samples, buffers);
    case 4:
        return std::make_unique<CommandProcessingTimeEstimatorVersion4>(samples, buffers);
    default:
        return std::make_unique<CommandProcessingTimeEstimatorVersion5>(samples, buffers);
    }
}

// "version samples buffers Record name=value ... = expected [| message]"
TEST(Estimator, EveryCellOfTheTables) {
    std::ifstream fixture(ZUNT_ESTIMATOR_CASES);
    // Stops the test at once and prints the path, instead of reading zero lines from a file that
    // did not open.
    ASSERT_TRUE(fixture) << ZUNT_ESTIMATOR_CASES;
    const auto runners = Runners();
    size_t lines = 0;
    // Empties the log, so messages from earlier tests are not charged to the first line.
    LogCapture::Take();
    for (std::string line; std::getline(fixture, line); ++lines) {
        SCOPED_TRACE(line);
        std::string message;
        if (const auto bar = line.find(" | "); bar != std::string::npos) {
            // Skips the three characters of " | " and adds the prefix the log uses: a line ending
            // in "= 0 | text" expects the entry "Error: text".
            message = "Error: " + line.substr(bar + 3);
        }
        std::istringstream words(line);
        u32 version, samples, buffers;
        std::string record;
        words >> version >> samples >> buffers >> record;
        Fields fields;
        u32 expected = 0;
        // Reads fields until the lone "=", then the expected value, and stops. The message after
        // the bar is still in the stream but is never read as fields.
        for (std::string word; words >> word;) {
            if (word == "=") {
                words >> expected;
                break;
            }
            // Splits at the first equals sign, so "rate=48000" becomes the name "rate" with the
            // value "48000".
            const auto eq = word.find('=');
            fields.values[word.substr(0, eq)] = word.substr(eq + 1);
        }
        // Makes an unknown record name a plain test failure; at() below would throw instead.
        ASSERT_TRUE(runners.contains(record));
        const auto estimator = MakeEstimator(version, samples, buffers);
        EXPECT_EQ(runners.at(record)(*estimator, fields), expected);
        // Takes the messages of this estimate and empties the log again, so each line answers only
        // for its own.
        const auto logged = LogCapture::Take();
        // A line without a message expects an empty log, so an unwanted error fails the test even
        // when the number is right.
        EXPECT_EQ(logged, message.empty() ? std::vector<std::string>{} : std::vector<std::string>{message});
    }
    // Guards against an empty or shortened fixture, with which the loop would pass having checked
    // little or nothing.
    EXPECT_GT(lines, 2000u);
}

TEST(Estimator, TheRevisionSelectsTheVersion) {
    // (revision, version): 10 and later 5, 8 and 9 3, 5 to 7 2, below 5 1.
    const std::pair<u32, u32> cases[] = {{15, 5}, {10, 5}, {9, 3}, {8, 3}, {7, 2}, {5, 2}, {4, 1}, {1, 1}};
    // The pairs sit on both sides of each step: 4 and 5, 7 and 8, 9 and 10. A limit moved by one
    // revision therefore fails here.
    for (const auto& [revision, version] : cases) {
        SCOPED_TRACE(revision);
        BehaviorInfo behavior;
        behavior.SetUserLibRevision(revision);
        EXPECT_EQ(CommandProcessingTimeEstimatorVersion(behavior), version);
        // The created estimator is that version: a clear of one buffer at 160
        // samples tells them apart (v1 159, v2 400, v3 to v5 0).
        const auto estimator = CreateCommandProcessingTimeEstimator(behavior, 160, 1);
        const u32 clear = estimator->Estimate(ClearMixBufferCommand{});
        // Versions 3 to 5 share the result 0, so between those only the version check above can
        // tell the difference.
        EXPECT_EQ(clear, version == 1 ? 159u : version == 2 ? 400u : 0u);
    }
}

} // namespace
