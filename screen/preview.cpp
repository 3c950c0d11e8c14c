#include "screen/preview.h"

#include "host/terminal/keyboard.h"
#include "host/process/memory.h"
#include "host/process/process.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "pc/pc.h"
#include "screen/adapter.h"

uint16_t show_active = 0;
uint16_t restore_mode = 0;
uint32_t show_start_ms = 0;

constexpr uint16_t SEQ_INDEX = 0x3C4; // a word write: index in the low byte, data in the high
constexpr uint16_t MAP_MASK_PLANE_0 = 0x0102;
constexpr uint8_t KEY_CTRL_C = 3;

void show_image() {
    show_active = 0;
    detect_adapter();
    if (adapter_kind == ADAPTER_NONE) return;
    uint16_t width, height, planes;
    image_info(&width, &height, &planes);
    if (width == 0) return;
    uint16_t picture_bytes = width / 8;

    screen_layout = SCREEN_LAYOUTS[adapter_kind];
    uint16_t copy_bytes = screen_layout.row_bytes;
    uint16_t copy_rows = screen_layout.rows;
    Buffer row = buffer_alloc(picture_bytes);
    restore_mode = mode_to_restore(); // asked while the old mode is still set
    if (!row) return;

    if (adapter_kind == ADAPTER_EGA) {
        set_video_mode(0x10);
        // Registers past the palette's count keep the mode's own colours.
        for (uint16_t i = palette_count(); i-- > 0;) {
            uint8_t r = 0, g = 0, b = 0;
            palette_get(i, &r, &g, &b);
            ega_set_palette(i, r, g, b);
        }
    } else {
        set_video_mode(6);
    }
    clear_video();

    // Drawn from the top-left corner, cut at the screen's right and bottom edges.
    if (picture_bytes < copy_bytes) copy_bytes = picture_bytes;
    if (height < copy_rows) copy_rows = height;
    uint16_t bank_mask = uint16_t((1u << screen_layout.bank_shift) - 1);
    uint16_t screen_planes = adapter_kind == ADAPTER_EGA ? 4 : 1;
    for (uint16_t p = 0; p < screen_planes; ++p) {
        // Plane 0 goes through the map mask that the clear left: plane 0 alone on the EGA.
        if (p > 0) pc_outw(SEQ_INDEX, uint16_t(((1u << p) << 8) | 2));
        uint16_t source_plane = planes > p ? p : 0; // a plane the picture lacks repeats plane 0
        for (uint16_t r = 0; r < copy_rows; ++r) {
            image_get_row(r, source_plane, row.get());
            uint16_t offset = uint16_t((r >> screen_layout.bank_shift) * screen_layout.row_bytes +
                                       (r & bank_mask) * 8192u);
            pc_move_to(screen_layout.segment, offset, row.get(), copy_bytes);
        }
        if (p > 0) pc_outw(SEQ_INDEX, MAP_MASK_PLANE_0);
    }
    row.reset();

    show_start_ms = clock_ms();
    show_active = 1;
}

void end_show() {
    if (!show_active) return;
    uint8_t key = 0;
    // The time is looked at before every poll, so that a key ends the wait at once.
    while (elapsed_ms(show_start_ms) < SHOW_TIME_MS && key == 0) key = dos_key_check();
    // A key typed while the conversion ran, when the time was already over.
    if (key == 0) key = dos_key_check();
    if (key != 0 && key != KEY_CTRL_C) key = dos_key_wait(); // paused until the next key
    set_video_mode(restore_mode);
    if (key == KEY_CTRL_C) host_interrupt(keyboard_is_terminal()); // once the text mode is back
}

uint32_t clock_ms() {
    PcRegs regs{};
    regs.ax = 0x0000; // AH 0: read the tick count
    pc_int1a(&regs);
    uint32_t ticks = uint32_t(regs.cx) << 16 | regs.dx;
    // One tick is 54.925932 ms; every product stays below 2^31 for the ticks of a day.
    return ticks * 54u + (ticks * 925u) / 1000u + (ticks * 932u) / 1000000u;
}

uint32_t elapsed_ms(uint32_t start) {
    uint32_t now = clock_ms();
    if (now >= start) return now - start;
    return now + (MS_PER_DAY - start); // midnight has passed
}
