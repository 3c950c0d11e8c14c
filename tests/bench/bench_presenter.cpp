// One presenter frame: the EGA's 640 x 350 screen in sixteen colours, as the benchmark picture
// leaves it, drawn for a terminal of 200 x 60 cells. Reports the time and the bytes a frame.
#include <benchmark/benchmark.h>

#include <string>

#include "host/cell_frame.h"
#include "host/keyboard.h"
#include "host/presenter.h"
#include "pc/pc.h"
#include "screen/preview.h"
#include "tests/bench/bench_pictures.h"

namespace {

void BM_presenter_frame(benchmark::State& state) {
    pc_test_machine(PC_CARD_VGA);
    bench_make_picture(BENCH_640X480X4);
    show_image(); // cut to the screen's 640 x 350
    int truecolour = int(state.range(0));
    std::string frame;
    frame.reserve(1 << 20);
    for (auto _ : state) {
        frame.clear();
        presenter_frame(pc_screen(), 200, 60, truecolour, &frame);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["bytes"] = double(frame.size());
    state.counters["KB"] = double(frame.size()) / 1000.0;
    state.SetLabel(truecolour ? "24-bit" : "256 colours");
    image_free();
    pc_test_machine(PC_CARD_MONO_TEXT);
}
BENCHMARK(BM_presenter_frame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
