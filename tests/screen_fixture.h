// What the tests of screens share: the EGA's sixteen colours as a picture's palette, a picture
// shown on a fresh machine, and a fixture that starts each test with no keys, no card of the
// show's own and no show under way, and leaves the virtual PC with its text card.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "host/terminal/keyboard.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "pc/pc.h"
#include "screen/adapter.h"
#include "screen/preview.h"
#include "tests/picture_fixture.h"

inline constexpr uint32_t EGA_RGB[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                         0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                         0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

inline void set_ega_palette() {
    palette_clear();
    for (uint16_t i = 0; i < 16; ++i)
        palette_set(i, uint8_t(EGA_RGB[i] >> 16), uint8_t(EGA_RGB[i] >> 8), uint8_t(EGA_RGB[i]));
}

// The picture f(x, y) in the EGA's colours, shown through the program's own path on a fresh
// machine with this card: whether the card's graphics came up.
template <class F>
bool show_on_fresh_machine(PcCard card, uint16_t width, uint16_t height, uint16_t planes,
                           F colour) {
    pc_test_machine(card);
    set_ega_palette();
    make_picture(width, height, planes, colour);
    show_image();
    return pc_graphics_up();
}

struct ScreenTest : ::testing::Test {
    void SetUp() override {
        keyboard_script(nullptr, 0, 0);
        adapter_kind = ADAPTER_NONE;
        show_active = 0;
    }
    void TearDown() override {
        keyboard_script_end();
        image_free();
        palette_clear();
        pc_test_machine(PC_CARD_MONO_TEXT);
    }
};
