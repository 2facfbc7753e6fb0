// Writes the mod-table types of the lifter's "zr_table.c" (the typedefs of a
// table with one mod) to a header, so the layout test compiles them as the
// game module does.
#include <fstream>
#include <iostream>

#include "emit_output.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: mod_types_text OUT.h\n";
        return 2;
    }
    kestrune::Image image;
    kestrune::Analysis analysis;
    kestrune::EmitOptions options;
    options.mods = {{"m", {{0x10, {1}}}}};
    const std::string text = kestrune::TableSource(image, analysis, options);
    const size_t first = text.find("typedef struct ZrModWrite");
    const size_t table = text.find("typedef struct ZrModTable");
    if (first == std::string::npos || table == std::string::npos) {
        std::cerr << "mod_types_text: no mod types in the table text\n";
        return 1;
    }
    std::ofstream(argv[1]) << text.substr(first, text.find('\n', table) + 1 - first);
    return 0;
}
