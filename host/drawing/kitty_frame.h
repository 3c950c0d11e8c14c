// The card's screen as a picture in the kitty graphics protocol, for terminals that speak it.
//
// The picture goes at the size it is shown (the terminal would blur a picture it scales itself),
// as a PNG of 4 bits a pixel with the sixteen colours in its palette, in base64: ESC _ G with the
// keys a=T (send and show), f=100 (PNG, which carries its own size), X and Y (the offset inside
// the cursor's cell), C=1 (the cursor stays), q=2 (no answer, which would arrive as keys), m=1
// while more chunks of at most 4096 characters follow, then ;data and ESC \. Every frame first
// deletes the pictures shown before (a=d).
#pragma once
#include <string>

#include "host/drawing/host_screen.h"
#include "host/drawing/image_place.h"

int kitty_frames_built(); // this program was built with deflate, which the pictures need

// The cursor to the picture's cell, then the picture, appended to `out`. 0 (and nothing
// appended) when it could not be built.
int kitty_frame(const HostScreen& screen, const ImagePlace& place, std::string* out);

// What takes every picture off the screen again; async-signal-safe to write.
extern const char KITTY_DELETE_ALL[];
