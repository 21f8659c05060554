// The common entry of benchmark programs that need a GUI application (images,
// fonts, painting, widgets) and nothing else before the benchmarks run: the
// offscreen platform unless one is set, and the application's style.
#include "views/common/banded_paint_style.h"

#include <QApplication>
#include <QImageReader>
#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(new glimmerpad::BandedPaintStyle);
    QImageReader::setAllocationLimit(1024);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
