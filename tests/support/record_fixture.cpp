/*
 * Holds one filled record and the exact JSON text that belongs to it. describe sets the names and
 * order of the fields, filled sets the values, and filled_text spells out the result by hand, so a
 * change to one needs the others to follow.
 */
#include "tests/support/record_fixture.h"

namespace fixture {

void every_kind::describe(plat::Fields& f) {
    f("on", on)("level", level)("range", range)("label", label)("uv", uv)("offset", offset)("turn", turn);
    // The field is called "mode" though the member is lamp, and it is written as a number: steady
    // is 2.
    f("tint", tint)("mode", lamp)("steps", steps)("weights", weights)("flags", flags)("paths", paths);
    f("mag", mag)("belt", belt)("spare", spare)("empty", empty)("parts", parts)("target", target);
    f("victim", victim)("targets", targets)("spawn", spawn)("icon", icon)("clip", clip);
}

every_kind filled() {
    every_kind r;
    r.on = true;
    r.level = -7;
    r.range = 0.3f;
    r.label = "Bob \"the\" \\ \n\t\x01 ok";
    r.uv = {0.5f, 1};
    r.offset = {0.1f, -2.5f, 1e-7f};
    r.turn = {0, 0.70710677f, 0, 0.70710677f};
    r.tint = {1, 0.5f, 0, 1};
    r.lamp = mode::steady;
    r.steps = {3, 1, 2};
    r.weights = {0.25f, 0.5f, 0.25f};
    r.flags = {true, false};
    r.paths = {{{1, 2}}, {}};
    r.mag = {30, 12.5f, "9mm"};
    r.belt = {{1, 2, "a"}, {3, 4, ""}};
    r.spare = std::make_shared<magazine>(magazine{5, 0.25f, "7.62mm"});
    // The first part is the same object as spare, and the text writes it out in full in both
    // places.
    r.parts = {r.spare, nullptr};
    r.targets.resize(2);
    r.icon = {"rifle_icon"};
    r.clip = {"buzz"};
    return r;
}

// Unset target, victim and spawn don't appear at all, while the null pointer empty and the unset
// entries of targets appear as null.
const char* const filled_text =
    R"({"on":true,"level":-7,"range":0.3,"label":"Bob \"the\" \\ \n\t\u0001 ok","uv":{"x":0.5,"y":1},)"
    R"("offset":{"x":0.1,"y":-2.5,"z":1e-07},"turn":{"x":0,"y":0.70710677,"z":0,"w":0.70710677},)"
    R"("tint":{"r":1,"g":0.5,"b":0,"a":1},"mode":2,"steps":[3,1,2],"weights":[0.25,0.5,0.25],)"
    R"("flags":[true,false],"paths":[[{"x":1,"y":2}],[]],"mag":{"ammo":30,"damage":12.5,"calibre":"9mm"},)"
    R"("belt":[{"ammo":1,"damage":2,"calibre":"a"},{"ammo":3,"damage":4,"calibre":""}],)"
    R"("spare":{"ammo":5,"damage":0.25,"calibre":"7.62mm"},"empty":null,)"
    R"("parts":[{"ammo":5,"damage":0.25,"calibre":"7.62mm"},null],"targets":[null,null],)"
    R"("icon":"rifle_icon","clip":"buzz"})";

} // namespace fixture
