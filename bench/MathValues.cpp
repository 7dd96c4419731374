// Costs of the math on the hot paths: box tests in octree walks, matrix products and space transforms.
#include "math/AABB.h"
#include "math/Mat4.h"
#include "math/Quat.h"
#include "math/SpaceTransform.h"

#include <benchmark/benchmark.h>

using namespace Morvantis;

static void BoxOverlap(benchmark::State& state)
{
    AABB a(Vec3(0, 0, 0), Vec3(1, 1, 1)), b(Vec3(0.5f, 0.5f, 0.5f), Vec3(2, 2, 2));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(a.IntersectsAABB(b, 0.1f));
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BoxOverlap);

static void BoxSegment(benchmark::State& state)
{
    AABB a(Vec3(0, 0, 0), Vec3(1, 1, 1));
    Vec3 p0(-1, 0.25f, 0.5f), p1(2, 0.75f, 0.5f);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(a.IntersectsLine(p0, p1, 0));
        benchmark::DoNotOptimize(p0);
    }
}
BENCHMARK(BoxSegment);

static void MatrixProduct(benchmark::State& state)
{
    Mat4 a, b;
    a.SetTransform(Vec3(1, 2, 3), Quat(Vec3(10, 20, 30)), Vec3(1, 2, 1));
    b.SetEuler(5, 6, 7);
    for (auto _ : state)
    {
        Mat4 c = a * b;
        benchmark::DoNotOptimize(c.t.x);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(MatrixProduct);

static void PointBetweenSpaces(benchmark::State& state)
{
    Mat4 src, dst;
    src.SetTransform(Vec3(1, 2, 3), Quat(Vec3(10, 20, 30)), Vec3(1, 2, 1));
    dst.SetEuler(5, 6, 7);
    Vec3 p(1, 2, 3);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(SpaceTransform::Point(p, src, dst));
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(PointBetweenSpaces);

BENCHMARK_MAIN();
