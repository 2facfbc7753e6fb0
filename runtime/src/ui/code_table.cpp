// The supported game version's (1.0.1) machine code at each address the game
// hooks check, 16 bytes a row, to be filled from that version's executable
// (the bytes at the image offset address - 0x8000000). A row left at zero is
// not known, so its hook stays off and logs its off line.
#include "ui/code_check.h"

namespace rt::code_check {

std::vector<Row> BuiltInTable() {
    return {
        // The sequencer update and its two trigger functions.
        {0x9E4F7E0, {}},
        {0x9F7A3B4, {}},
        {0x9F7A728, {}},
        // The behaviour-tree component's tick, 0x1B0 bytes into it, and the
        // function its held path calls.
        {0xB173DF0, {}},
        {0xB173FA0, {}},
        {0xA5AF880, {}},
        // The script VM's set-world-location entry.
        {0xAEE565C, {}},
        // The console manager's set-up and the second console-variable row.
        {0x8A76FAC, {}},
        {0x9A99774, {}},
        // The world's time dilation.
        {0xAF53BE8, {}},
        // The four script-VM handlers that call a script function.
        {0x8D921F8, {}},
        {0x8D92250, {}},
        {0x8D92260, {}},
        {0x8D922E8, {}},
    };
}

} // namespace rt::code_check
