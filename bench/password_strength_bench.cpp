// How long the strength estimate takes for a password as the windows judge it on every
// keystroke: 22 characters (the longest a box takes) of each kind, and the first call, which
// reads the word lists.
#include <string>

#include <benchmark/benchmark.h>

#include "common/password_strength.h"
#include "common/zh_word_lists.h"

namespace corvane::bench {
namespace {

void estimate(benchmark::State& state, const std::string& password)
{
    ZhWordLists::instance(); // the lists are read once, not per keystroke
    for (auto _ : state)
        benchmark::DoNotOptimize(estimatePasswordStrength(password, ProtectedKind::FileTab));
}

BENCHMARK_CAPTURE(estimate, ascii22, std::string("zhangwei19900815woaini"));
BENCHMARK_CAPTURE(estimate, random22, std::string("x7#Kq9!mZ2@vR4&nB8pL0w"));
BENCHMARK_CAPTURE(estimate, chinese22,
                  std::string("春眠不觉晓处处闻啼鸟我爱你一生一世天长地久张伟"));
BENCHMARK_CAPTURE(estimate, mixed22, std::string("张伟1990woaini天长地久5201314"));

// Reading the lists: what the first keystroke pays once.
void readLists(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ZhWordLists());
}
BENCHMARK(readLists)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane::bench

BENCHMARK_MAIN();
