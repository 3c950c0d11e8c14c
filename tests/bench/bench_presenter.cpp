// One presenter frame of the EGA's 640 x 350 screen in sixteen colours, as the benchmark pictures
// leave it (the clip art and the busy picture of many short runs): half blocks for a terminal of
// 200 x 60 cells, and sixel and kitty pictures for a pane of 1280 x 960 pixels (160 x 60 cells of 8
// x 16). Reports the time and the bytes a frame.
#include <benchmark/benchmark.h>

#include <string>

#include "host/drawing/cell_frame.h"
#include "host/drawing/image_place.h"
#include "host/terminal/keyboard.h"
#include "host/drawing/kitty_frame.h"
#include "host/drawing/sixel_frame.h"
#include "pc/pc.h"
#include "screen/preview.h"
#include "tests/bench/bench_pictures.h"

namespace {

enum Frame { HALF_BLOCKS_24_BIT, HALF_BLOCKS_256, QUADRANTS, SIXEL, KITTY };

void BM_presenter_frame(benchmark::State& state) {
    pc_test_machine(PC_CARD_VGA);
    bench_make_picture(state.range(1) ? BENCH_BUSY_640X480X4 : BENCH_640X480X4);
    show_image(); // cut to the screen's 640 x 350
    Frame kind = Frame(state.range(0));
    if (kind == KITTY && !kitty_frames_built()) {
        state.SkipWithError("built without zlib: no kitty pictures");
        return;
    }
    // 61 rows for sixel, whose picture keeps off the last line: 1280 x 960 either way.
    ImagePlace place = image_place(160, kind == SIXEL ? 61 : 60, 8, 16, kind == SIXEL);
    std::string frame;
    frame.reserve(1 << 20);
    for (auto _ : state) {
        frame.clear();
        HostScreen screen = pc_screen();
        switch (kind) {
        case HALF_BLOCKS_24_BIT:
        case HALF_BLOCKS_256:
            presenter_frame(screen, 200, 60, kind == HALF_BLOCKS_24_BIT, &frame);
            break;
        case QUADRANTS:
            presenter_block_frame(screen, 200, 60, BLOCKS_PLAIN, &frame);
            break;
        case SIXEL:
            sixel_frame(screen, place, &frame);
            break;
        case KITTY:
            kitty_frame(screen, place, &frame);
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["bytes"] = double(frame.size());
    state.counters["KB"] = double(frame.size()) / 1000.0;
    static const char* const LABELS[] = {"half blocks, 24-bit", "half blocks, 256 colours",
                                         "quadrants, no colour", "sixel 1280x960",
                                         "kitty 1280x960"};
    state.SetLabel(std::string(LABELS[kind]) + (state.range(1) ? ", busy" : ""));
    image_free();
    pc_test_machine(PC_CARD_MONO_TEXT);
}
BENCHMARK(BM_presenter_frame)
    ->ArgsProduct({{HALF_BLOCKS_24_BIT, HALF_BLOCKS_256, QUADRANTS, SIXEL, KITTY}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
