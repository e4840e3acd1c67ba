// Micro-benchmarks of the hot loops: word reading, number parsing, number printing.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "parser.h"
#include "pov.h"

namespace {

std::string numbers_file() {
  static std::string path;
  // The static path is empty only on the first call, so the file is written once per process; the
  // stream closes at the end of this block, before a reader opens the path.
  if (path.empty()) {
    path = "/tmp/quarzel_hotloops_" + std::to_string(::getpid()) + ".wrl";
    std::ofstream f(path);
    for (int i = 0; i < 200000; ++i) f << (i * 0.001234) << ' ' << -i * 3.5e-3 << ", " << i << '\n';
  }
  return path;
}

void WordReading(benchmark::State& state) {
  std::string path = numbers_file();
  for (auto _ : state) {
    // A new reader per iteration starts again at the first word, so its construction is timed too.
    ReadFileObject r(path.c_str());
    long n = 0;
    while (r.get_next_word()) ++n;
    benchmark::DoNotOptimize(n);
    // SetItemsProcessed replaces the total, hence the sum with the earlier count.
    state.SetItemsProcessed(state.items_processed() + n);
  }
}
BENCHMARK(WordReading);

void NumberParsing(benchmark::State& state) {
  const char* words[] = {"0.123456", "-17.5", "1e-05", "42", "-0.000321", "3.14159265"};
  for (auto _ : state) {
    double sum = 0;
    for (int k = 0; k < 1000; ++k)
      for (const char* w : words) {
        double v;
        read_float_word(w, v);
        sum += v;
      }
    benchmark::DoNotOptimize(sum);
  }
  // 1000 rounds of 6 words make 6000; change this with the table.
  state.SetItemsProcessed(state.iterations() * 6000);
}
BENCHMARK(NumberParsing);

void NumberPrinting(benchmark::State& state) {
  char buf[32];
  for (auto _ : state) {
    int len = 0;
    // Values run from -20 to about 62.19, each overwriting buf.
    for (int k = 0; k < 6000; ++k) len += format_number(buf, k * 0.0137 - 20);
    benchmark::DoNotOptimize(len);
  }
  state.SetItemsProcessed(state.iterations() * 6000);
}
BENCHMARK(NumberPrinting);

} // namespace

BENCHMARK_MAIN();
