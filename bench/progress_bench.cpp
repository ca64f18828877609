// The gradient bar: the band plan alone, and a whole repaint through the off-screen surface at the
// progress dialog's bar size (465 × 56) and at a full-HD width.
#include "progress/CPercentBar.h"
#include "progress/GradientBands.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

void BM_PlanGradient(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    for (auto _ : state) {
        progress::GradientPlan plan = progress::PlanGradient({255, 0, 0}, {0, 0, 255}, width, width);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_PlanGradient)->Arg(465)->Arg(1920);

// Args: width, position.
void BM_RepaintBar(benchmark::State& state)
{
    CPercentBar bar;
    bar.resize(static_cast<int>(state.range(0)), 56);
    bar.SetPos(static_cast<int>(state.range(1)));
    QImage target(bar.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        bar.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_RepaintBar)
    ->Args({465, 0})
    ->Args({465, 1})
    ->Args({465, 50})
    ->Args({465, 100})
    ->Args({1920, 100});

}  // namespace

int main(int argc, char* argv[])
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
