#include <benchmark/benchmark.h>

#ifdef QLT_BENCH_WIDGETS
#include <QApplication>
#else
#include <QCoreApplication>
#endif

// The one main of every benchmark program: the store and the layers want a Qt application object;
// window benchmarks get a widget application, on the offscreen platform unless one is named.
int main(int argc, char** argv)
{
#ifdef QLT_BENCH_WIDGETS
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
