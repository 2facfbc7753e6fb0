// The build plan: module selection, mods, the reasons, the build id checked
// against an independent computation, and readiness with the id file.
#include <array>
#include <cstdio>

#include "build/pipeline.h"
#include "build_fixture.h"

namespace build_test {
namespace {

using namespace rt::build;

// Runs the script named by OVIT_TEST_ORACLE on the game, tools and mods folders under root and
// returns what it prints. The id computed there shares no code with MakePlan, so agreement between
// the two checks the id itself and not just its stability.
std::string Oracle(const fs::path& root) {
    const std::string command = "python3 " OVIT_TEST_ORACLE " " + (root / "game").native() + " " +
                                (root / "tools").native() + " " + (root / "mods").native();
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 256> buffer{};
    // fgets brings at most 255 characters a turn, so longer output is joined from pieces. If popen
    // failed, the loop is skipped and the empty result then fails the comparison with a real id.
    while (pipe != nullptr && std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        output += buffer.data();
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    // Drops the last character, the line end that print adds, since plan.id has none.
    return output.empty() ? output : output.substr(0, output.size() - 1);
}

// Plans afresh from the folders and environment as they are at the call, so two calls around a
// change show whether that change reaches the id. A failed plan is reported here but does not stop
// the calling test.
std::string Id() {
    Plan plan;
    std::string reason;
    EXPECT_TRUE(MakePlan(plan, &reason)) << reason;
    return plan.id;
}

// Keeps the order GameModules returns, because the tests compare whole vectors and so check order
// as well as selection.
std::vector<std::string> ModuleNames(const fs::path& exefs) {
    std::vector<std::string> names;
    for (const Module& module : GameModules(exefs)) {
        names.push_back(module.path.filename().native());
    }
    return names;
}

// The files are written in a different order from the expected one: rtld, then main, then subsdk,
// then sdk. Files that must be left out lie beside the valid ones.
TEST_F(BuildFolders, ModulesAreTheNamedNsoFiles) {
    const fs::path exefs = root_ / "game" / "exefs";
    WriteText(exefs / "main.bin", NsoHeader(1));
    WriteText(exefs / "rtld", NsoHeader(2));
    WriteText(exefs / "subsdk3", NsoHeader(3));
    WriteText(exefs / "sdk", NsoHeader(4));
    // Neither the two-digit number here nor the capitals of MAIN below make a module name,
    // although both headers are complete.
    WriteText(exefs / "subsdk10", NsoHeader(5));
    WriteText(exefs / "MAIN", NsoHeader(6));
    WriteText(exefs / "subsdk0", NsoHeader(7).substr(0, 95)); // short
    std::string other = NsoHeader(8);
    other[3] = '1';
    WriteText(exefs / "subsdk1", other); // no NSO0 magic
    EXPECT_EQ(ModuleNames(exefs), (std::vector<std::string>{"rtld", "main.bin", "subsdk3", "sdk"}));
    const std::vector<Module> modules = GameModules(exefs);
    // The build id is hex text, so eight digits cover its first four bytes, 01 02 03 04. Index 1
    // is main.bin, which counts as the main module despite its extension.
    EXPECT_EQ(modules[1].build_id.substr(0, 8), "01020304");
    EXPECT_TRUE(IsMainModule(modules[1]));
    // main.bin is still in the folder, yet main now takes the second place.
    WriteText(exefs / "main", NsoHeader(9));
    EXPECT_EQ(ModuleNames(exefs)[1], "main");
}

// Steps through the failures in the order MakePlan reports them. Each step removes the obstacle
// just reported, so the next reason can appear; reordering the steps would hide one behind
// another.
TEST_F(BuildFolders, ReasonsWordForWord) {
    std::string reason;
    Plan plan;
    setenv("RT_GAME_DIR", "", 1);
    EXPECT_FALSE(MakePlan(plan, &reason));
    EXPECT_EQ(reason, "Choose the game files first (ovit --game=DIR, or Settings: Game files).");
    // WantedId signals a failed plan with an empty string.
    EXPECT_EQ(WantedId(&reason), "");
    setenv("RT_GAME_DIR", (root_ / "game").c_str(), 1);
    EXPECT_FALSE(MakePlan(plan, &reason));
    EXPECT_EQ(reason, "No game code in " + (root_ / "game").native() +
                          ": choose the extracted dump, the folder with exefs and romfs in it.");
    MakeGame();
    EXPECT_FALSE(MakePlan(plan, &reason));
    EXPECT_EQ(reason, "The builder's tools are missing (no " + (root_ / "tools").native() +
                          "): reinstall Quellbarrow Dudori.");
}

TEST_F(BuildFolders, IdMatchesAnIndependentComputation) {
    MakeTools();
    MakeGame();
    WriteText(root_ / "game" / "exefs" / "subsdk2", NsoHeader(0x30));
    WriteText(root_ / "mods" / "beta" / "exefs" / "deep" / "er" / "fix.ips", "PATCH");
    // A text file beside the patch. Whether it counts towards the id is settled by the comparison
    // with the oracle.
    WriteText(root_ / "mods" / "beta" / "exefs" / "readme.txt", "words");
    WriteText(root_ / "tools" / "mods" / "alpha" / "exefs" / "a.pchtxt", "@enabled");
    Plan plan;
    std::string reason;
    ASSERT_TRUE(MakePlan(plan, &reason)) << reason;
    EXPECT_EQ(plan.id.size(), 50u);
    EXPECT_EQ(plan.id.substr(17, 16), "a0a1a2a3a4a5a6a7");
    EXPECT_EQ(plan.id, Oracle(root_));
    // beta comes from the mods folder and alpha from tools/mods, so both places are searched.
    EXPECT_EQ(plan.mods.size(), 2u);
}

TEST_F(BuildFolders, WhatMakesAModAndWhatChangesTheId) {
    MakeTools();
    MakeGame();
    const std::string bare = Id();
    WriteText(root_ / "mods" / "caps" / "exefs" / "x.IPS", "P");
    WriteText(root_ / "mods" / "text" / "exefs" / "notes.txt", "P");
    EXPECT_EQ(Id(), bare) << "neither folder is a mod";
    // The patch lies one folder below exefs, so the search for mod files must go into subfolders.
    WriteText(root_ / "mods" / "m" / "exefs" / "a" / "b.ips", "PATCH1");
    const std::string with_mod = Id();
    EXPECT_NE(with_mod, bare);
    setenv("RT_MODS", "", 1); // switching mods on or off is not part of the id
    EXPECT_EQ(Id(), with_mod);
    // The new text has the same length as the old, so an id built from names and sizes alone would
    // not change.
    WriteText(root_ / "mods" / "m" / "exefs" / "a" / "b.ips", "PATCH2");
    const std::string edited = Id();
    EXPECT_NE(edited, with_mod);
    WriteText(root_ / "tools" / "game" / "libc.c", ReadFile(root_ / "tools" / "game" / "libc.c") + "\n");
    EXPECT_NE(Id(), edited) << "the support sources are part of the id";
    EXPECT_EQ(Id(), Oracle(root_));
    // The same mod name in the player's folder wins over the tools' one.
    WriteText(root_ / "tools" / "mods" / "m" / "exefs" / "other.ips", "X");
    Plan plan;
    ASSERT_TRUE(MakePlan(plan, nullptr));
    EXPECT_EQ(plan.mods.at("m"), root_ / "mods" / "m");
}

TEST_F(BuildFolders, CompilerChangeChangesTheId) {
    MakeTools();
    MakeGame();
    const std::string before = Id();
    const fs::path clang = root_ / "tools" / "llvm" / "bin" / "clang";
    // copy_file without options fails when the target exists, so the old clang has to go first.
    fs::remove(clang);
    fs::copy_file(OVIT_TEST_CLANG, clang);
    EXPECT_NE(Id(), before);
}

TEST_F(BuildFolders, Readiness) {
    MakeTools();
    MakeGame();
    const Paths paths = Where();
    // A marker text: after a successful Ready it must still be there, which shows that success
    // leaves the reason alone.
    std::string reason = "kept";
    EXPECT_FALSE(Ready(&reason));
    EXPECT_EQ(reason, "The game is not built yet.");
    const std::string id = WantedId();
    for (const std::string& file : {paths.module, paths.image, paths.symbols}) {
        WriteText(file, "x");
    }
    const std::string module = "module=" + ModuleStamp(paths.module) + "\n";
    // The stamp is compared with a literal, so a change of its format fails here. Such a change
    // would make id files already written stop matching their modules.
    EXPECT_EQ(module, "module=1 " + std::string("11f6ad8ec52a2984abaafd7c3b516503785c2072") + "\n");
    // Values are split at the first equals sign, so mod=a=b names the mod a=b.
    WriteText(paths.idFile, "id=" + id + "\n" + module + "mod=a=b\nmod=c\n");
    reason = "kept";
    EXPECT_TRUE(Ready(&reason));
    EXPECT_EQ(reason, "kept");
    EXPECT_EQ(BuiltMods(), (std::vector<std::string>{"a=b", "c"}));
    // One missing output is enough for "not built", even with a matching id file.
    fs::remove(paths.symbols);
    EXPECT_FALSE(Ready(&reason));
    EXPECT_EQ(reason, "The game is not built yet.");
    WriteText(paths.symbols, "x");
    const char* stale = "The game needs a new build (the game files, the mods or this runtime changed).";
    // Four id files that must not match: a carriage return left on the value, a space that spoils
    // the key, a wrong id ahead of the right one, and no id line at all.
    for (const std::string& text : {"id=" + id + "\r\n", "id =" + id + "\n", "id=other\nid=" + id + "\n", std::string("mod=a\n")}) {
        WriteText(paths.idFile, text);
        EXPECT_FALSE(Ready(&reason)) << text;
        EXPECT_EQ(reason, stale);
    }
    // Blank lines and lines without an equals sign are passed over, and the first id line decides,
    // so the later id=other does no harm.
    WriteText(paths.idFile, "\nno equals\nid=" + id + "\nid=other\n" + module);
    EXPECT_TRUE(Ready(&reason));
    // The module itself: cut short, changed in place at its size, or the id
    // file without its stamp.
    const char* damaged = "The game module is not the one built (cut short or changed since): it needs a new build.";
    for (const std::string& content : {std::string(), std::string("y"), std::string("xx")}) {
        WriteText(paths.module, content);
        EXPECT_FALSE(Ready(&reason)) << content;
        EXPECT_EQ(reason, damaged);
    }
    // Writing the old content back is enough to be ready again, so the stamp follows the content
    // and not the time of writing.
    WriteText(paths.module, "x");
    EXPECT_TRUE(Ready(&reason));
    WriteText(paths.idFile, "id=" + id + "\n");
    EXPECT_FALSE(Ready(&reason));
    EXPECT_EQ(reason, damaged);
    // The valid id file is restored first, so the "not built" answer below can come only from
    // ForgetBuild.
    WriteText(paths.idFile, "id=" + id + "\n" + module);
    ForgetBuild();
    EXPECT_FALSE(Ready(&reason));
    EXPECT_EQ(reason, "The game is not built yet.");
    setenv("RT_GAME_DIR", "", 1);
    EXPECT_EQ(BuiltMods(), std::vector<std::string>{}) << "no mod lines";
}

} // namespace
} // namespace build_test
