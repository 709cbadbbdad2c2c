// The preferences store: values in memory, on disk across worlds, and files that went wrong.
#include "platform/prefs/prefs.h"

#include "platform/core/world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace plat;
namespace fs = std::filesystem;

namespace {
// Gives each test that uses it a temporary folder of its own, with helpers to plant raw bytes,
// read them back and list what is left. A typical test prepares a file, opens it through the Prefs
// service of a World, changes values and lets a frame, a save or the World's end write them. Many
// then check the bytes on disk or open the file again in a second World, which shares no memory
// with the first. The inner blocks in the tests therefore matter: they end one World before the
// next one reads. Tests without the fixture never open a file and stay in memory.
class PrefsFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "holdout-prefs-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable string. A fatal failure here
        // also keeps the test body from running.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // Only the name is prepared; the file does not exist until a test or the store writes it.
        path = (dir / "prefs.json").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // A missing file reads as an empty string, so a search in the result fails instead of
    // throwing. Binary mode keeps the bytes exact.
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void put(const fs::path& p, const std::string& text) {
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the store opens the file.
        std::ofstream(p, std::ios::binary) << text;
    }
    [[nodiscard]] std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        // Directory iteration has no set order; sorting lets the lists be compared directly.
        // Folders are included too.
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir;
    std::string path;
};
} // namespace

TEST(Prefs, KeysHoldAnIntOrAString) {
    World world;
    Prefs& p = world.service<Prefs>();
    EXPECT_FALSE(p.has_key("p_name"));
    EXPECT_EQ(p.get_int("p_kills"), 0);
    EXPECT_EQ(p.get_string("p_name"), "");

    p.set_string("p_name", "Ann");
    p.set_int("p_kills", 12);
    EXPECT_TRUE(p.has_key("p_name"));
    EXPECT_EQ(p.get_string("p_name"), "Ann");
    EXPECT_EQ(p.get_int("p_kills"), 12);
    // A key of the other type reads as absent.
    EXPECT_EQ(p.get_int("p_name"), 0);
    EXPECT_EQ(p.get_string("p_kills"), "");
    // Setting the other type replaces the value.
    p.set_int("p_name", 3);
    EXPECT_EQ(p.get_int("p_name"), 3);
    EXPECT_EQ(p.get_string("p_name"), "");

    p.delete_key("p_name");
    EXPECT_FALSE(p.has_key("p_name"));
    EXPECT_TRUE(p.has_key("p_kills"));
    p.delete_all();
    EXPECT_FALSE(p.has_key("p_kills"));
    // In memory, saving has nothing to do and nothing fails.
    EXPECT_TRUE(p.save());
}

TEST(Prefs, SurvivesASceneLoad) {
    World world;
    world.set_scene_loader([](World& w, int) {
        w.create("floor");
        return true;
    });
    world.service<Prefs>().set_int("p_deaths", 2);
    // Loading replaces the scene's objects, but the services belong to the World and keep their
    // values.
    ASSERT_TRUE(world.load_scene_now(0));
    EXPECT_EQ(world.service<Prefs>().get_int("p_deaths"), 2);
}

TEST_F(PrefsFile, ChangesReachTheDiskAtTheEndOfTheFrameAndOnTheWorldsEnd) {
    {
        World world;
        Prefs& p = world.service<Prefs>();
        EXPECT_TRUE(p.open(path)); // no file yet: an empty store
        // A non-ASCII letter and quotation marks, to show that escaping and encoding survive the
        // round trip.
        p.set_string("p_name", "Zoë \"Z\"");
        p.set_int("l", 1);
        EXPECT_FALSE(fs::exists(path)); // not before the frame ends
        world.step(1.0f / 60);
        EXPECT_FALSE(p.dirty());
        EXPECT_NE(slurp(path).find("\"l\": 1"), std::string::npos);

        p.set_int("item0", 7); // never stepped: written when the world goes
    }
    World next;
    Prefs& p = next.service<Prefs>();
    EXPECT_TRUE(p.open(path));
    EXPECT_EQ(p.get_string("p_name"), "Zoë \"Z\"");
    EXPECT_EQ(p.get_int("l"), 1);
    EXPECT_EQ(p.get_int("item0"), 7);
    // No temporary file remains beside the finished one.
    EXPECT_EQ(files(), std::vector<std::string>{"prefs.json"});
}

TEST_F(PrefsFile, AWriteInterruptedBeforeItsRenameLeavesTheOldStore) {
    put(path, R"({"p_kills": 5})");
    // The temporary file of a write cut off half-way.
    put(dir / "prefs.json.tmp-a1B2c3", R"({"p_kills": 6, "p_dea)");
    World world;
    Prefs& p = world.service<Prefs>();
    // The leftover does not count as a fault of the store: the open succeeds, the half-written 6
    // is ignored and the leftover is removed.
    EXPECT_TRUE(p.open(path));
    EXPECT_EQ(p.get_int("p_kills"), 5);
    EXPECT_EQ(files(), std::vector<std::string>{"prefs.json"});
    EXPECT_TRUE(world.log().contains("interrupted write"));
}

TEST_F(PrefsFile, AFileThatCannotBeReadIsMovedAsideAndTheStoreStartsEmpty) {
    const std::string good = R"({"p_name": "Ann", "p_kills": 5})";
    // 15 of the 31 characters remain, so the text stops inside the name, before its closing quote.
    const std::string truncated = good.substr(0, good.size() / 2);
    put(path, truncated);
    {
        World world;
        Prefs& p = world.service<Prefs>();
        // False reports the damage, but the store is usable afterwards, as the save below shows.
        EXPECT_FALSE(p.open(path));
        EXPECT_FALSE(p.has_key("p_name"));
        EXPECT_TRUE(world.log().contains("moved aside to " + path + ".broken-1"));
        p.set_int("p_kills", 1);
        EXPECT_TRUE(p.save());
    }
    EXPECT_EQ(slurp(dir / "prefs.json.broken-1"), truncated);
    EXPECT_EQ(files(), (std::vector<std::string>{"prefs.json", "prefs.json.broken-1"}));

    // Another broken file never replaces the first one kept aside.
    put(path, "[1, 2]");
    World world;
    // This text is valid JSON but not an object, so it is set aside as well, under the next free
    // number.
    EXPECT_FALSE(world.service<Prefs>().open(path));
    EXPECT_EQ(slurp(dir / "prefs.json.broken-1"), truncated);
    EXPECT_EQ(slurp(dir / "prefs.json.broken-2"), "[1, 2]");
}

TEST_F(PrefsFile, EntriesOfAnotherTypeAreDroppedAndTheOriginalKept) {
    const std::string text =
        R"({"p_name": "Ann", "speed": 1.5, "big": 4294967296, "list": [1], "l": 2, "max": 2147483647, "min": -2147483648})";
    put(path, text);
    {
        World world;
        Prefs& p = world.service<Prefs>();
        EXPECT_FALSE(p.open(path));
        EXPECT_EQ(p.get_string("p_name"), "Ann");
        EXPECT_EQ(p.get_int("l"), 2);
        EXPECT_EQ(p.get_int("max"), 2147483647); // the ends of the int range are good entries
        EXPECT_EQ(p.get_int("min"), -2147483647 - 1);
        EXPECT_FALSE(p.has_key("speed"));
        EXPECT_TRUE(world.log().contains("big, list, speed"));
    }
    EXPECT_EQ(slurp(dir / "prefs.json.broken-1"), text);
    World world;
    Prefs& p = world.service<Prefs>();
    EXPECT_TRUE(p.open(path));
    EXPECT_EQ(p.get_int("l"), 2);
}

TEST_F(PrefsFile, AFailedWriteIsLoggedAndKeptForLater) {
    const fs::path sub = dir / "sub";
    fs::create_directory(sub);
    World world;
    Prefs& p = world.service<Prefs>();
    EXPECT_TRUE(p.open((sub / "prefs.json").string()));
    // Removing the folder after the open makes the write itself fail, even when the tests run with
    // full permissions.
    fs::remove_all(sub);
    p.set_int("l", 3);
    world.step(1.0f / 60);
    world.step(1.0f / 60);
    EXPECT_EQ(world.log().count("cannot write"), 1); // not once a frame
    // The change stays pending, which lets the later save succeed without setting the value again.
    EXPECT_TRUE(p.dirty());
    fs::create_directory(sub);
    EXPECT_TRUE(p.save());
    EXPECT_NE(slurp(sub / "prefs.json").find("\"l\": 3"), std::string::npos);
}

TEST_F(PrefsFile, OpeningAnotherFileFirstWritesTheChangesOfTheOpenOne) {
    const std::string other = (dir / "other.json").string();
    World world;
    Prefs& p = world.service<Prefs>();
    EXPECT_TRUE(p.open(path));
    p.set_int("l", 4); // no frame has ended yet
    EXPECT_TRUE(p.open(other));
    // Values do not carry over from one file to the next; the new store starts with what its own
    // file holds, here nothing.
    EXPECT_FALSE(p.has_key("l"));
    EXPECT_NE(slurp(path).find("\"l\": 4"), std::string::npos);
}

TEST_F(PrefsFile, SavingThroughASymbolicLinkKeepsTheLink) {
    fs::create_directory(dir / "real");
    put(dir / "real" / "prefs.json", R"({"p_kills": 5})");
    // A relative target is resolved from the link's own folder, so this leads to real/prefs.json.
    fs::create_symlink("real/prefs.json", path);
    {
        World world;
        Prefs& p = world.service<Prefs>();
        EXPECT_TRUE(p.open(path));
        EXPECT_EQ(p.get_int("p_kills"), 5);
        p.set_int("p_kills", 6);
        world.step(1.0f / 60);
    }
    // symlink_status looks at the link itself. Renaming a new file over the link's path would have
    // replaced it with a plain file.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
    EXPECT_NE(slurp(dir / "real" / "prefs.json").find("\"p_kills\": 6"), std::string::npos);
    EXPECT_EQ(files(), (std::vector<std::string>{"prefs.json", "real"}));
    // One entry in the target's folder: the write left no temporary file there either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);
}

TEST_F(PrefsFile, AWriteWhoseRenameFailsLeavesNoTemporaryFile) {
    World world;
    Prefs& p = world.service<Prefs>();
    EXPECT_TRUE(p.open(path));
    fs::create_directory(path); // a folder now stands where the file goes
    put(fs::path(path) / "keep", "x");
    p.set_int("l", 1);
    world.step(1.0f / 60);
    // The message names the step that failed: the temporary file had been written and only the
    // rename was refused.
    EXPECT_TRUE(world.log().contains("(rename:"));
    EXPECT_EQ(files(), std::vector<std::string>{"prefs.json"});
}

TEST_F(PrefsFile, TheDefaultPathFollowsTheUsersDataFolder) {
    const char* old_xdg = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate what getenv returned; old_xdg is used later only to
    // tell whether the variable was set.
    const std::string saved_xdg = old_xdg ? old_xdg : "";
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";

    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    EXPECT_EQ(Prefs::default_path(), (dir / "holdout" / "prefs.json").string());
    // Asking for the path also creates its folder, so a first save has somewhere to go.
    EXPECT_TRUE(fs::is_directory(dir / "holdout"));

    // A relative XDG_DATA_HOME is passed over in favour of .local/share under HOME.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", (dir / "home").c_str(), 1);
    EXPECT_EQ(Prefs::default_path(), (dir / "home" / ".local" / "share" / "holdout" / "prefs.json").string());
    EXPECT_TRUE(fs::is_directory(dir / "home" / ".local" / "share" / "holdout"));

    // The environment belongs to the whole process, so it is put back for later tests. An unset
    // variable is unset again, not left empty. The checks above are EXPECTs because a failed
    // ASSERT would return before this point.
    if (old_xdg)
        setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    setenv("HOME", saved_home.c_str(), 1);
}
