// Sorts mix graphs read from standard input with the renderer's mix context,
// for the graphlib oracle (tsort_oracle.py). Each input line is
// "<mix count> <from> <to> <from> <to> ..."; each output line is the sorted
// mix order, or "cycle" when the sort reports one.
#include <iostream>
#include <sstream>
#include <string>

#include "mix_fixture.h"

int main() {
    using namespace AudioCore::Renderer;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        s32 count = 0;
        in >> count;
        MixFixture::Mixes m(count, 0x35564552); // revision 5: splitters in force
        std::array<SplitterInfo, 1> infos{SplitterInfo(0)};
        std::array<SplitterDestinationData, 1> datas{SplitterDestinationData(0)};
        m.splitters.Setup(infos, 1, datas, 1, true, m.behavior);
        for (s32 i = 0; i < count; ++i) {
            m.context.GetInfo(i).mix_id = i;
            m.context.GetInfo(i).in_use = true;
        }
        s32 from, to;
        while (in >> from >> to) {
            m.context.GetEdgeMatrix().Connect(from, to);
        }
        if (!m.context.TSortInfo(m.splitters)) {
            std::cout << "cycle\n";
            continue;
        }
        for (s32 i = 0; i < count; ++i) {
            std::cout << (i ? " " : "") << m.context.GetSortedInfo(i)->mix_id;
        }
        std::cout << "\n";
    }
    return 0;
}
