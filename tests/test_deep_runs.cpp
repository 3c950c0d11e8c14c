// Runs of build/quillet on pictures of more colours: a 256-colour PCX picture to a Print Shop
// graphic, as the README shows it, a true-colour bitmap to a PCX picture and back, and a picture
// that comes out black and white to a one-colour graphic and a 1-bit bitmap.
#include <gtest/gtest.h>

#include "formats/bmp.h"
#include "formats/pcx.h"
#include "formats/printshop.h"
#include "image/image_store.h"
#include "tests/test_bmp_support.h"
#include "tests/test_deep_support.h"

namespace {

// A logo of 256 colours, 120 × 60: rings of many shades over white, coded a line at a time.
Bytes logo256() {
    const uint16_t w = 120, h = 60;
    Bytes f(128, 0);
    f[0] = 10, f[1] = 5, f[2] = 1, f[3] = 8;
    f[8] = w - 1, f[10] = h - 1, f[65] = 1, f[66] = w;
    for (uint16_t y = 0; y < h; ++y)
        for (uint16_t x = 0; x < w;) {
            auto value = [&](uint16_t at) {
                int dx = at - 60, dy = y - 30, d = dx * dx / 4 + dy * dy;
                return uint8_t(d > 800 ? 255 : d / 4 % 255);
            };
            uint16_t n = 1;
            while (x + n < w && n < 63 && value(uint16_t(x + n)) == value(x)) ++n;
            if (n > 1 || value(x) >= 0xC0) f.push_back(uint8_t(0xC0 | n));
            f.push_back(value(x));
            x = uint16_t(x + n);
        }
    f.push_back(12);
    for (int i = 0; i < 256; ++i) {
        bool white = i == 255;
        f.insert(f.end(), {uint8_t(white ? 255 : i * 5), uint8_t(white ? 255 : 255 - i),
                           uint8_t(white ? 255 : i * 13)});
    }
    return f;
}

TEST(DeepRun, A256ColourPictureToAPrintShopGraphic) {
    TempDir dir;
    write_file(dir.file("LOGO256.PCX"), logo256());
    RunResult r = run_quillet(dir.path, {"LOGO256.PCX", "LOGO.PNG"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\nLOGO256.PCX read\nwrite LOGO.PNG\n"), std::string::npos) << r.output;
    // A graphic of colour planes, its name file beside it.
    Bytes graphic = read_file(dir.file("LOGO.PNG"));
    ASSERT_GT(graphic.size(), 3u);
    EXPECT_EQ(graphic[2], 1);
    EXPECT_EQ(read_file(dir.file("LOGO.pnm")).size(), 16u);
    ASSERT_EQ(read_printshop(dir.file("LOGO.PNG").c_str()), READ_COMPLETE);
    uint16_t w, h, planes;
    image_info(&w, &h, &planes);
    EXPECT_EQ(planes, 4);
    image_free();
}

TEST(DeepRun, TrueColourBitmapToPcxAndBack) {
    TempDir dir;
    BmpLayout s;
    s.bits = 24;
    s.width = 37;
    s.height = 9;
    for (uint32_t y = 9; y-- > 0;) {
        for (uint32_t x = 0; x < 37; ++x)
            s.data.insert(s.data.end(), {uint8_t(x * 7), uint8_t(y * 30), uint8_t(x * y)});
        s.data.push_back(0); // 111 bytes padded to 112
    }
    write_file(dir.file("TRUE.BMP"), make_bmp(s));
    RunResult r = run_quillet(dir.path, {"TRUE.BMP", "TRUE.PCX"});
    EXPECT_EQ(r.status, 0) << r.output;
    r = run_quillet(dir.path, {"TRUE.PCX", "BACK.BMP"});
    EXPECT_EQ(r.status, 0) << r.output;
    // Through both conversions, the colours of the rule in a 4-bit bitmap.
    Bytes back = read_file(dir.file("BACK.BMP"));
    ASSERT_GT(back.size(), 30u);
    EXPECT_EQ(get_le16(back, 28), 4u);
    ASSERT_EQ(read_bmp(dir.file("BACK.BMP").c_str()), READ_COMPLETE);
    EXPECT_EQ(store_differs(37, 9,
                            [](uint32_t x, uint32_t y) -> std::optional<Colour> {
                                return Colour{uint8_t(x * y), uint8_t(y * 30), uint8_t(x * 7)};
                            }),
              "");
    image_free();
}

TEST(DeepRun, BlackAndWhiteToAOneColourGraphicAndA1BitBitmap) {
    TempDir dir;
    BmpLayout s;
    s.bits = 32;
    s.width = 40;
    s.height = 20;
    for (uint32_t y = 20; y-- > 0;)
        for (uint32_t x = 0; x < 40; ++x) {
            uint8_t v = (x / 5 + y / 4) % 2 ? 0xF5 : 0x0A;
            s.data.insert(s.data.end(), {v, v, v, 0x80});
        }
    write_file(dir.file("BW.BMP"), make_bmp(s));
    RunResult r = run_quillet(dir.path, {"BW.BMP", "BW.PNG"});
    EXPECT_EQ(r.status, 0) << r.output;
    r = run_quillet(dir.path, {"BW.BMP", "OUT.BMP"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_file(dir.file("BW.PNG"))[2], 0);
    Bytes bmp = read_file(dir.file("OUT.BMP"));
    EXPECT_EQ(get_le16(bmp, 28), 1u);
    EXPECT_EQ(bmp.size(), 62u + 8 * 20);
}

} // namespace
