// The draw log: one line per draw of the frames chosen with F9 (the
// present sets the frame) and of the first skipped draws; and the program
// toggle that F10 flips.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rt::nvn {

struct DrawRecord;
struct RenderState;

// The frame whose draws are logged; 0 logs none.
void SetDrawLogFrame(uint64_t frame);
uint64_t DrawLogFrame();

// Flips whether the RT_NVN_TOGGLE_PROGRAMS dispatches are skipped; true
// when they are skipped now.
bool FlipToggledPrograms();
bool ToggledProgramsSkipped();
// The compute-stage content hashes of a RT_NVN_TOGGLE_PROGRAMS value
// (hexadecimal, comma-separated); items that are not hexadecimal numbers
// are named in a log line and left out.
std::vector<uint64_t> ToggledProgramList(const char* value);
// Whether a dispatch of the bound compute stage is dropped: the toggle is
// on and the stage's content hash is listed in RT_NVN_TOGGLE_PROGRAMS.
bool ToggledProgramDropped(const RenderState& state);

// Writes the draw-log line of one draw: its parameters and the state it
// ran with, the reads it made and, when skipped, why.
void LogDraw(const RenderState& state, uint64_t frame, bool indirect, bool gpu_parameters, const DrawRecord& record,
             const std::string& skip_reason, const std::string& reads);

// The text of a draw's line (without the logger's own prefix).
std::string DrawLogLine(const RenderState& state, uint64_t frame, uint64_t number, bool indirect, bool gpu_parameters,
                        const DrawRecord& record, const std::string& skip_reason, const std::string& reads);

} // namespace rt::nvn
