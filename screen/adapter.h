// The display adapters that a picture can be shown on: the CGA, the Hercules Graphics Card and
// the EGA (a VGA answers the EGA query and counts as one). Finding the adapter, its graphics and
// text modes, clearing its memory and loading an EGA palette register.
//
// The graphics screen of each adapter, a byte holding 8 pixels, the leftmost in bit 7:
//   CGA       B800:0  640 x 200, 1 bit; even rows in the bank at 0, odd rows in the bank at 8192
//   Hercules  B000:0  720 x 348, 1 bit; row r in bank r mod 4 (banks of 8192 bytes), page 0
//   EGA       A000:0  640 x 350 in four planes at the same addresses; rows follow each other
// Row r begins at (r >> bank_shift) * row_bytes + (r & (2^bank_shift - 1)) * 8192.
#pragma once
#include <cstdint>

enum AdapterKind : uint16_t {
    ADAPTER_NONE = 0, // nothing that can show a picture
    ADAPTER_CGA = 1,
    ADAPTER_HERCULES = 2,
    ADAPTER_EGA = 3,
};

struct ScreenLayout {
    uint16_t segment;     // paragraph of the video memory; the screen starts at offset 0
    uint16_t clear_bytes; // bytes that clear_video zeroes (on the EGA, in each plane)
    uint16_t row_bytes;   // bytes of one screen row
    uint16_t rows;        // pixel lines
    uint16_t bank_shift;  // rows interleave over 2^bank_shift banks of 8192 bytes
};

// Indexed by AdapterKind; the entry of ADAPTER_NONE is all zero.
extern const ScreenLayout SCREEN_LAYOUTS[4];

extern AdapterKind adapter_kind;   // ADAPTER_NONE until detect_adapter finds one
extern ScreenLayout screen_layout; // the adapter's row, filled in before a show

struct BiosRegs {
    uint16_t ax, bx, cx, dx, si, di, ds, es;
};

// The Hercules card's 6845 registers 0 to 11: horizontal total, displayed, sync position, sync
// width, vertical total, total adjust, displayed, sync position, interlace, maximum scan line,
// cursor start, cursor end. Text: 80 x 25 characters of 14 lines, the cursor on lines 11-12.
// Graphics: 45 character clocks of 16 pixels by 87 rows of 4 lines, 720 x 348 pixels.
extern const uint8_t HERC_TEXT_CRTC[12];
extern const uint8_t HERC_GRAPHICS_CRTC[12];

// An EGA colour level 0 to 3 as blue bits: one third is 08h, two thirds 01h, full both. Shifted
// left by 1 they serve green, by 2 red.
extern const uint8_t EGA_LEVEL_BITS[4];

void detect_adapter();
uint16_t mode_to_restore(); // the BIOS mode to set back once a show ends
void set_video_mode(uint16_t mode);
void clear_video();
void ega_set_palette(uint16_t index, uint16_t r, uint16_t g, uint16_t b);
void int10_call(BiosRegs* regs);
