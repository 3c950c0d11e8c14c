// The test PCX pictures of other image projects beside the project: each of the new forms read
// as its project's reference decoding shows it (X.png beside X.pcx), brought down by the rule;
// those without one, as ImageMagick's decoding of them shows them, through the digests of
// tests/fixtures/pcx/peer_refs.txt (made by tests/fixtures/make_deep_refs.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "formats/pcx.h"
#include "image/image_store.h"
#include "tests/test_deep_support.h"
#include "tests/test_png_support.h"
#include "tests/test_support.h"

namespace {

std::string peer_pictures_dir() {
    std::string dir = std::string(QUILLET_SOURCE_DIR) + "/../shared/peer-pictures";
    return std::filesystem::is_directory(dir) ? dir : std::string();
}

#define NEED_PEERS()                                                                               \
    const std::string peers = peer_pictures_dir();                                                 \
    if (peers.empty())                                                                             \
    GTEST_SKIP() << "no peer pictures at " QUILLET_SOURCE_DIR "/../shared/peer-pictures"

uint32_t fnv1a(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

TEST(PcxPeers, ReadAsTheirReferencesShowThem) {
    NEED_PEERS();
    struct Peer {
        const char* name;
        uint32_t width, height;
    };
    const Peer peers_with_pictures[] = {{"256-palette", 435, 353}, {"gmarbles", 141, 99}};
    for (const Peer& p : peers_with_pictures) {
        SCOPED_TRACE(p.name);
        PngPicture ref;
        std::string error;
        ASSERT_TRUE(read_png(peers + "/" + p.name + ".png", &ref, &error)) << error;
        ASSERT_EQ(ref.width, p.width);
        ASSERT_EQ(ref.height, p.height);
        Reason why{};
        ASSERT_EQ(read_pcx((peers + "/" + p.name + ".pcx").c_str(), &why), READ_COMPLETE)
            << why.text;
        EXPECT_EQ(store_differs(ref.width, ref.height,
                                [&](uint32_t x, uint32_t y) -> std::optional<Colour> {
                                    const Rgba& c = ref.at(x, y);
                                    return Colour{c[0], c[1], c[2]};
                                }),
                  "");
    }
    image_free();
}

// The pictures without a decoding of their own: packed pixels of 2 and 4 bits, 8 bits and 24
// bits, run-length coded and plain. One of them is of 1 bit, plain: a picture of 1 bit is black
// and white whatever its colour map says (white, red here), where ImageMagick shows its 0 bits
// white; its bits are compared, the other way round.
TEST(PcxPeers, ReadAsImageMagickShowsThem) {
    NEED_PEERS();
    std::ifstream in(std::string(QUILLET_SOURCE_DIR) + "/tests/fixtures/pcx/peer_refs.txt");
    std::string line;
    size_t files = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, hex;
        uint32_t width, height;
        words >> name >> width >> height;
        std::vector<uint32_t> want;
        while (words >> hex) want.push_back(uint32_t(std::stoul(hex, nullptr, 16)));
        SCOPED_TRACE(name);
        ++files;
        Reason why{};
        ASSERT_EQ(read_pcx((peers + "/" + name).c_str(), &why), READ_COMPLETE) << why.text;
        uint16_t w, h, planes;
        image_info(&w, &h, &planes);
        ASSERT_EQ(w, (width + 7) & ~7u);
        ASSERT_EQ(h, height);
        bool one_bit = name == "1plane1bppUncompressed.pcx";
        std::vector<uint32_t> rows;
        for (uint16_t y = 0; y < h; ++y) {
            Bytes indices;
            for (uint16_t x = 0; x < width; ++x) {
                uint8_t i = store_colour_index(x, y);
                indices.push_back(one_bit ? uint8_t(15 - i) : i);
            }
            rows.push_back(fnv1a(indices.data(), indices.size()));
        }
        EXPECT_EQ(rows, want);
    }
    EXPECT_EQ(files, 7u);
    image_free();
}

} // namespace
