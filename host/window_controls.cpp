/*
 * The window tries own_key first and passes a key on to the machine only when it returns false.
 * The chords act on the video and audio units held here, and a screenshot goes to a numbered file
 * in the capture directory.
 */
#include "host/window_controls.h"

#include <cstdio>

#include "host/capture.h"

namespace host {

bool WindowControls::own_key(const SDL_KeyboardEvent& e) {
    const SDL_Keysym& k = e.keysym;
    if ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT)) {
        if (!e.repeat) video_.toggle_fullscreen();
        return true;
    }
    if ((k.mod & KMOD_CTRL) && (k.sym == SDLK_F5 || k.sym == SDLK_F6 || k.sym == SDLK_F8)) {
        // A held chord's repeats are swallowed without acting, so the mute or the recording does
        // not flip back and forth.
        if (e.repeat) return true;
        if (k.sym == SDLK_F5) screenshot();
        else if (k.sym == SDLK_F6) audio_.toggle_recording();
        else audio_.toggle_mute();
        return true;
    }
    return false;
}

bool WindowControls::close_confirmed(SDL_Window* win) {
    if (!confirm_close_) return true;
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Switch off"},
    };
    SDL_MessageBoxData box{SDL_MESSAGEBOX_WARNING, win, opt_.title.c_str(),
                           "Switch the machine off? A score not saved is lost.", 2, buttons, nullptr};
    // Stays -1 if the box goes away with no button chosen, which then counts as a refusal.
    int hit = -1;
    if (SDL_ShowMessageBox(&box, &hit) != 0) return true;
    video_.redraw();
    return hit == 1;
}

void WindowControls::screenshot() {
    std::string file = numbered_file(opt_.capture_dir, "shot", ".png"), err;
    if (write_screen(m_, file, err)) fprintf(stderr, "screenshot: %s\n", file.c_str());
    else fprintf(stderr, "screenshot: %s\n", err.c_str());
}

}  // namespace host
