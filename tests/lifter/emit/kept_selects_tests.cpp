// Which conditional selects keep their loaded arms in host registers: the
// ones whose arm a load of the same straight text wrote, so that clang has
// no load to fold into its conditional move (and so none to turn into a
// branch).
#include <gtest/gtest.h>

#include <string>

#include "kept_selects.h"

namespace {

// A tree descent's pair load and select (ldp x3, x4, [x19, #16]; csel x3,
// x3, x4, hi), with `between` in front of the select.
std::string Descent(const std::string& between) {
  return "    /* 4017b8: a9411263 */\n"
         "    { uint64_t _p0,_p1; zr_in_ldp64(c,_x19+16,&_p0,&_p1); _x3=_p0; _x4=_p1; }\n" +
         between +
         "    /* 4017bc: 9a848063 */\n"
         "    _x3 = (_cf && !_zf) ? _x3 : _x4;\n";
}

struct SelectCase {
  const char* name;
  std::string body;
  std::string kept;  // the asm in front of the select, "" for none
};

TEST(KeptSelects, LoadedArmsOfTheSameStraightTextStayInRegisters) {
  const std::string both = "__asm__(\"\" : \"+r\"(_x3), \"+r\"(_x4)); ";
  const SelectCase cases[] = {
      {"pair", Descent(""), both},
      {"other words between", Descent("    /* 4017c0: 8b010000 */\n    _x0 = _x0 + _x1;\n"), both},
      {"one arm loaded",
       "    /* 400010: f9400262 */\n    _x2=dudori_load64(c,_x19);\n"
       "    /* 400014: 9a838040 */\n    _x0 = (_ka>_kb) ? _x2 : _x3;\n",
       "__asm__(\"\" : \"+r\"(_x2)); "},
      {"a label between", Descent("L_4017bc:;\n"), ""},
      {"a jump between", Descent("    if (_ka==_kb) goto L_4017fc;\n"), ""},
      {"reloaded from the record", Descent("    XL(3)XL(4)\n"), ""},
      {"written again", Descent("    /* 4017c0: aa0003e3 */\n    _x3 = _x0;\n    /* 4017c4: aa0003e4 */\n    _x4 = _x0;\n"),
       ""},
      {"on the record",
       "    /* 4017b8: f9400263 */\n    c->x[3]=dudori_load64(c,c->x[19]);\n"
       "    /* 4017bc: 9a848063 */\n    c->x[3] = (c->c && !c->z) ? c->x[3] : c->x[4];\n",
       ""},
      {"not a select",
       "    /* 4017b8: f9400263 */\n    _x3=dudori_load64(c,_x19);\n"
       "    /* 4017bc: 8b040063 */\n    _x3 = _x3 + _x4;\n",
       ""},
  };
  for (const SelectCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string out = kestrune::WithLoadedSelectsInRegisters(test.body);
    if (test.kept.empty()) {
      EXPECT_EQ(out, test.body);
      continue;
    }
    const size_t select = test.body.rfind("    _x");
    std::string expected = test.body;
    expected.insert(select + 4, test.kept);
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
