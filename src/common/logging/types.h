// Log classes and levels of the common logger.
#pragma once

#include "common/common_types.h"

namespace Common::Log {

// Values rise with severity from 0 for Trace to 5 for Critical, so two levels can be compared as
// numbers. Count, at 6, is the number of real levels and not one to log with.
enum class Level : u8 { Trace, Debug, Info, Warning, Error, Critical, Count };

// One value per subsystem that logs; the display name of each is its
// identifier with "_" read as ".".
enum class Class : u8 {
    // Count has to stay last: NumClasses is taken from it and sizes the per-class level array in
    // Filter. A value inserted in the middle shifts the number of those behind it, and the u8 base
    // leaves room for values up to 255.
    Log, Common, Common_Filesystem, Common_Memory, Core, Core_ARM, Core_Timing, Config, Debug,
    Debug_Emulated, Debug_GPU, Debug_Breakpoint, Debug_GDBStub, Kernel, Kernel_SVC, Service,
    Service_ACC, Service_Audio, Service_AM, Service_AOC, Service_APM, Service_ARP, Service_BCAT,
    Service_BPC, Service_BGTC, Service_BTDRV, Service_BTM, Service_Capture, Service_ERPT,
    Service_ETicket, Service_EUPLD, Service_Fatal, Service_FGM, Service_Friend, Service_FS,
    Service_GRC, Service_HID, Service_IRS, Service_JIT, Service_LBL, Service_LDN, Service_LDR,
    Service_LM, Service_Migration, Service_Mii, Service_MM, Service_MNPP, Service_NCM, Service_NFC,
    Service_NFP, Service_NGC, Service_NIFM, Service_NIM, Service_NOTIF, Service_NPNS, Service_NS,
    Service_NVDRV, Service_Nvnflinger, Service_OLSC, Service_PCIE, Service_PCTL, Service_PCV,
    Service_PM, Service_PREPO, Service_PSC, Service_PTM, Service_SET, Service_SM, Service_SPL,
    Service_SSL, Service_TCAP, Service_Time, Service_USB, Service_VI, Service_WLAN, HW, HW_Memory,
    HW_LCD, HW_GPU, HW_AES, IPC, Frontend, Render, Render_Software, Render_OpenGL, Render_Vulkan,
    Shader, Shader_SPIRV, Shader_GLASM, Shader_GLSL, Audio, Audio_DSP, Audio_Sink, Input, Network,
    Loader, CheatEngine, Crypto, WebService, Count
};

} // namespace Common::Log
