// How fast normalizeTriangles brings a large mesh, as an exporter leaves it,
// into normal form. Every iteration starts again from the scrambled order;
// restoring it is left out of the time.
#include "bumpy_torus.hpp"
#include "merge.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t triangleCount = 1'000'000;

void normalizeScrambledMesh(benchmark::State& state)
{
    const Mesh mesh = bumpyTorus(triangleCount, 1);
    std::vector<Lib3MF::sTriangle> triangles;
    for (auto _ : state) {
        state.PauseTiming();
        triangles = mesh.triangles;  // reuses the capacity: no allocation is timed
        state.ResumeTiming();
        normalizeTriangles(triangles);
        benchmark::DoNotOptimize(triangles.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(triangleCount));
}

}  // namespace

int main(int argc, char* argv[])
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RegisterBenchmark("normalizeTriangles/1M_scrambled", normalizeScrambledMesh)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
