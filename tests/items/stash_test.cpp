// The stash in the preferences store: written with the keys "l", "item"+i, "quan"+i and read back.
#include "fixture.h"
#include "flow/g_mang.h"
#include "items/item_chooser.h"
#include "platform/prefs/prefs.h"

#include <gtest/gtest.h>

using plat::World;

namespace {
// Gives each test its own world with a character template, whose catalogue turns names into
// records, and a chooser that stores records by universalid. Tests write the preference keys
// directly when they want to control exactly what getitems will find.
struct Stash : ::testing::Test {
    World w;
    World::Scope scope{w};
    item_chooser* chooser = nullptr;
    p_items* catalogue = nullptr;
    plat::Prefs& prefs() { return w.service<plat::Prefs>(); }
    void SetUp() override {
        catalogue = add_player_template(w).get<p_items>();
        chooser = &w.create("chooser").add<item_chooser>();
        catalogue->initialise();
    }
    item_ptr find(const char* n) { return catalogue->finditem(n); }
};
} // namespace

// Saves three entries and then one, to show that the stored length alone decides how much is read
// back.
TEST_F(Stash, ExactKeysAfterGrowingAndShrinking) {
    chooser->options = {find("AK"), find("9mm"), find("Cap")};
    find("9mm")->quantity = 40;
    chooser->save();
    EXPECT_EQ(prefs().get_int("l"), 3);
    EXPECT_EQ(prefs().get_int("item0"), find("AK")->universalid);
    EXPECT_EQ(prefs().get_int("item1"), find("9mm")->universalid);
    EXPECT_EQ(prefs().get_int("quan1"), 40);
    EXPECT_EQ(prefs().get_int("item2"), find("Cap")->universalid);
    EXPECT_FALSE(prefs().has_key("item3"));

    // The shorter save rewrites entry 0 and sets the length to 1 but removes no old keys.
    chooser->options = {find("Cap")};
    chooser->save();
    EXPECT_EQ(prefs().get_int("l"), 1);
    EXPECT_EQ(prefs().get_int("item0"), find("Cap")->universalid);
    EXPECT_TRUE(prefs().has_key("item2")); // left behind, never read
    chooser->getitems();
    ASSERT_EQ(chooser->options.size(), 1u);
    EXPECT_EQ(chooser->options[0]->name, "Cap");
}

// Both entries resolve to the same record, so there is one quantity: 40 from the later entry
// replaces 10, and they are not added up to 50.
TEST_F(Stash, SameKindTwiceReadsBackAsOneRecordWithTheLaterAmount) {
    const int id = find("9mm")->universalid;
    prefs().set_int("l", 2);
    prefs().set_int("item0", id);
    prefs().set_int("quan0", 10);
    prefs().set_int("item1", id);
    prefs().set_int("quan1", 40);
    chooser->getitems();
    ASSERT_EQ(chooser->options.size(), 2u);
    EXPECT_EQ(chooser->options[0], chooser->options[1]);
    EXPECT_EQ(chooser->options[0]->quantity, 40);
}

TEST_F(Stash, NoStoredLengthMeansEmptyAndNoTemplateLoaded) {
    // A second world without any template, so a lookup of the player could not find one by
    // accident.
    World fresh;
    item_chooser& c = fresh.create("chooser").add<item_chooser>();
    // An entry left in memory must disappear, since reading replaces the options even when nothing
    // is stored.
    c.options.push_back(make_item("x", itemtype::head, 1));
    c.getitems();
    EXPECT_TRUE(c.options.empty());
    EXPECT_EQ(fresh.find_template("player"), nullptr);
}

// An invalid entry is dropped with a log line of its own, and the valid ones keep their order.
TEST_F(Stash, DamagedEntriesAreSkippedAndTheRestLoads) {
    struct Bad {
        int item, quan;
    };
    const int ak = find("AK")->universalid;
    const int size = static_cast<int>(catalogue->allitems.size());
    // Only the first and last entries are valid. Between them stand a negative number, one far too
    // large, a known item with a negative count, and the catalogue's size, which is the first
    // number past its end.
    const Bad entries[] = {{ak, 1}, {-1, 5}, {9999, 5}, {ak, -3}, {size, 2}, {find("Cap")->universalid, 1}};
    prefs().set_int("l", 7); // one more than written: entry 6 is missing
    for (int i = 0; i < 6; ++i) {
        prefs().set_int("item" + std::to_string(i), entries[i].item);
        prefs().set_int("quan" + std::to_string(i), entries[i].quan);
    }
    chooser->getitems();
    ASSERT_EQ(chooser->options.size(), 2u);
    EXPECT_EQ(chooser->options[0]->name, "AK");
    EXPECT_EQ(chooser->options[1]->name, "Cap");
    EXPECT_TRUE(w.log().contains("names item -1"));
    EXPECT_TRUE(w.log().contains("names item 9999"));
    EXPECT_TRUE(w.log().contains("negative count -3"));
    // The comma pins down the whole number. Without it a size of 9, for example, would also be
    // found in the message about 9999.
    EXPECT_TRUE(w.log().contains("names item " + std::to_string(size) + ","));
    EXPECT_TRUE(w.log().contains("entry 6 is missing"));

    // A negative length reads as an empty stash and also clears the two entries loaded before.
    prefs().set_int("l", -2);
    chooser->getitems();
    EXPECT_TRUE(chooser->options.empty());
}

// Stored amounts go into a copy of the template's record: the option holds 40 while the template
// still holds 0. Writing to the template itself would hand those rounds to each character made
// from it.
TEST_F(Stash, ReadingLeavesTheCharacterTemplateAsItWas) {
    const item_ptr ammo = find("9mm");
    ammo->quantity = 0;
    prefs().set_int("l", 1);
    prefs().set_int("item0", ammo->universalid);
    prefs().set_int("quan0", 40);
    chooser->getitems();
    ASSERT_EQ(chooser->options.size(), 1u);
    EXPECT_EQ(chooser->options[0]->quantity, 40);
    EXPECT_EQ(chooser->options[0]->name, "9mm");
    EXPECT_EQ(ammo->quantity, 0); // characters made from the template start without those rounds
    EXPECT_NE(chooser->options[0], ammo);
}

TEST_F(Stash, EnablingTheChooserReadsWhatIsStored) {
    prefs().set_int("l", 1);
    prefs().set_int("item0", find("AK")->universalid);
    prefs().set_int("quan0", 1);
    // The values were stored after the chooser was created, so it is switched off and on to make
    // it read them.
    chooser->set_enabled(false);
    chooser->set_enabled(true);
    ASSERT_EQ(chooser->options.size(), 1u);
    EXPECT_EQ(chooser->options[0]->name, "AK");
}
