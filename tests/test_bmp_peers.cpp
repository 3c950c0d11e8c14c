// The test bitmaps of another image library beside the project, with that library's own
// reference decodings (X.bmp.png for X.bmp): rows stored top row first, the 12-byte core header,
// 1-bit tables of white, black, and run-length coded rows with deltas. Each reads as its
// reference shows it. The library paints the pixels that a delta, an end of line or an end of
// bitmap passes over black, where we keep colour 0: those pixels are counted instead.
#include <gtest/gtest.h>

#include "formats/bmp.h"
#include "image/image_store.h"
#include "image/palette.h"
#include "tests/test_bmp_support.h"
#include "tests/test_png_support.h"

namespace {

#define NEED_PEERS()                                                                               \
    const std::string peers = peer_bitmaps_dir();                                                  \
    if (peers.empty())                                                                             \
    GTEST_SKIP() << "no peer bitmaps at " QUILLET_SOURCE_DIR "/../shared/peer-bitmaps"

struct Peer {
    const char* name;
    uint32_t width, height;
    uint16_t planes;
    uint32_t passed_over; // pixels no code of the file gives: colour 0 here, black in the reference
};

const Peer PEERS[] = {
    {"Info_1_Bit.bmp", 6, 6, 1, 0},       {"Info_1_Bit_Top_Down.bmp", 6, 6, 1, 0},
    {"Info_4_Bit.bmp", 6, 6, 4, 0},       {"Info_4_Bit_Top_Down.bmp", 6, 6, 4, 0},
    {"Core_1_Bit.bmp", 435, 353, 1, 0},   {"Core_4_Bit.bmp", 435, 353, 4, 0},
    {"pal4rle.bmp", 127, 64, 4, 0},       {"pal4rletrns.bmp", 127, 64, 4, 416},
    {"pal4rlecut.bmp", 127, 64, 4, 1946},
};

TEST(BmpPeers, ReadAsTheirReferencesShowThem) {
    NEED_PEERS();
    for (const Peer& peer : PEERS) {
        SCOPED_TRACE(peer.name);
        std::string path = peers + "/" + peer.name;
        PngPicture ref;
        std::string error;
        ASSERT_TRUE(read_png(path + ".png", &ref, &error)) << error;
        ASSERT_EQ(ref.width, peer.width);
        ASSERT_EQ(ref.height, peer.height);

        Reason why{};
        ASSERT_EQ(read_bmp(path.c_str(), &why), READ_COMPLETE) << why.text;
        uint16_t w, h, planes;
        image_info(&w, &h, &planes);
        ASSERT_EQ(w, (peer.width + 7) & ~7u);
        ASSERT_EQ(h, peer.height);
        ASSERT_EQ(planes, peer.planes);
        std::vector<Rgb> shown;
        if (planes == 1) {
            shown = one_bit_look(bmp_table(read_file(path)));
        } else {
            shown.resize(palette_count());
            for (uint16_t i = 0; i < shown.size(); ++i)
                palette_get(i, &shown[i][0], &shown[i][1], &shown[i][2]);
        }
        uint32_t passed_over = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < peer.width; ++x) {
                uint8_t i = store_index(uint16_t(x), uint16_t(y));
                const Rgba& r = ref.at(x, y);
                ASSERT_LT(i, shown.size()) << "x " << x << " y " << y;
                if (Rgb{r[0], r[1], r[2]} == shown[i]) continue;
                ASSERT_TRUE(i == 0 && r == (Rgba{0, 0, 0, 255}))
                    << "x " << x << " y " << y << ": colour " << int(i) << ", the reference shows "
                    << int(r[0]) << " " << int(r[1]) << " " << int(r[2]);
                ++passed_over;
            }
        EXPECT_EQ(passed_over, peer.passed_over);
    }
    image_free();
}

} // namespace
