// SDL's keys and game controllers in the input layer's terms.
#include "platform/core/log.h"
#include "platform/input/desktop_controls.h"
#include "platform/input/input.h"
#include "platform/render/detail/render_impl.h"

#include <algorithm>

namespace plat {

// Returns the input layer's code for an SDL key, or -1 for a key it has no code for, so callers
// must test for that before using the result. Letters are folded first because the printable range
// below also contains the capitals: 'W' (87) becomes 87 - 65 + 97 = 119, 'w', and both cases reach
// the game as one key.
int key_from_sdl(SDL_Keycode k) {
    if (k >= 'A' && k <= 'Z') return k - 'A' + 'a';
    // Backspace, tab, return and escape are ASCII codes below 32 and delete is 127, so none of
    // them passes here; the first four are mapped in the switch and delete ends as -1.
    if (k >= 32 && k < 127) return k; // SDL's printable keys are their lower-case ASCII codes
    // SDL numbers F1 to F12 consecutively, so F5 becomes key::f1 + 4; this holds only while the
    // input layer's function keys are consecutive too.
    if (k >= SDLK_F1 && k <= SDLK_F12) return key::f1 + (k - SDLK_F1);
    switch (k) {
    case SDLK_BACKSPACE:
        return key::backspace;
    case SDLK_TAB:
        return key::tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return key::enter;
    case SDLK_ESCAPE:
        return key::escape;
    case SDLK_LSHIFT:
        return key::left_shift;
    case SDLK_RSHIFT:
        return key::right_shift;
    case SDLK_LCTRL:
        return key::left_ctrl;
    case SDLK_RCTRL:
        return key::right_ctrl;
    case SDLK_LALT:
        return key::left_alt;
    case SDLK_RALT:
        return key::right_alt;
    case SDLK_UP:
        return key::up;
    case SDLK_DOWN:
        return key::down;
    case SDLK_LEFT:
        return key::left;
    case SDLK_RIGHT:
        return key::right;
    default:
        return -1;
    }
}

// Handles one event if it is about a game controller and tells the caller whether it was. True
// also covers axes and buttons that have no mapping here, so it means the event is used up, not
// that the input changed. `pads` holds the open handles: they are added and closed here as devices
// come and go, and any still in it at shutdown are left to its owner. Axis and button events of
// every open controller go to the same `c`, without regard to which device sent them.
bool pad_event(const SDL_Event& e, Input& in, DesktopControls& c, Log& log,
               std::vector<SDL_GameController*>& pads) {
    using A = DesktopControls::PadAxis;
    using B = DesktopControls::PadButton;
    switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
        // In an added event `which` is a device index, the form SDL_GameControllerOpen takes; in a
        // removed event it is an instance id. SDL sends axis and button events only for
        // controllers that have been opened.
        if (SDL_GameController* p = SDL_GameControllerOpen(e.cdevice.which)) {
            pads.push_back(p);
            // The name can be null, and building a std::string from null is undefined, hence the
            // empty text in its place.
            log.write(std::string("window: controller ") +
                      (SDL_GameControllerName(p) ? SDL_GameControllerName(p) : "") + " connected");
        } else {
            log.write(std::string("window: a controller could not be opened: ") + SDL_GetError());
        }
        return true;
    case SDL_CONTROLLERDEVICEREMOVED: {
        // The instance id has to be read back from each open handle, since the device index used
        // for opening does not identify the controller later.
        const auto gone = std::find_if(pads.begin(), pads.end(), [&](SDL_GameController* p) {
            return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(p)) == e.cdevice.which;
        });
        // Nothing is found when the controller failed to open earlier. The handle is closed before
        // the erase, which invalidates the iterator.
        if (gone != pads.end()) {
            SDL_GameControllerClose(*gone);
            pads.erase(gone);
        }
        log.write("window: controller disconnected");
        c.release_all(in);
        return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
        // Sticks report -32768 to 32767 and triggers 0 to 32767, so 16384 becomes about 0.5. The
        // sign stays SDL's, where a stick pushed down gives a positive y.
        const float v = static_cast<float>(e.caxis.value) / 32767.0f;
        switch (e.caxis.axis) {
        case SDL_CONTROLLER_AXIS_LEFTX:
            c.pad_axis(in, A::left_x, v);
            break;
        case SDL_CONTROLLER_AXIS_LEFTY:
            c.pad_axis(in, A::left_y, v);
            break;
        case SDL_CONTROLLER_AXIS_RIGHTX:
            c.pad_axis(in, A::right_x, v);
            break;
        case SDL_CONTROLLER_AXIS_RIGHTY:
            c.pad_axis(in, A::right_y, v);
            break;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
            c.pad_axis(in, A::left_trigger, v);
            break;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
            c.pad_axis(in, A::right_trigger, v);
            break;
        default:
            break;
        }
        return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
        switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A:
            c.pad_button(in, B::a, down);
            break;
        case SDL_CONTROLLER_BUTTON_B:
            c.pad_button(in, B::b, down);
            break;
        case SDL_CONTROLLER_BUTTON_X:
            c.pad_button(in, B::x, down);
            break;
        case SDL_CONTROLLER_BUTTON_Y:
            c.pad_button(in, B::y, down);
            break;
        case SDL_CONTROLLER_BUTTON_BACK:
            c.pad_button(in, B::back, down);
            break;
        case SDL_CONTROLLER_BUTTON_START:
            c.pad_button(in, B::start, down);
            break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            c.pad_button(in, B::left_shoulder, down);
            break;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            c.pad_button(in, B::right_shoulder, down);
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            c.pad_button(in, B::dpad_up, down);
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            c.pad_button(in, B::dpad_down, down);
            break;
        default:
            break;
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace plat
