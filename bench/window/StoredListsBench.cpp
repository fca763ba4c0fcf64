// A remembered list on its way into the window: the list file read and split,
// and the sorted box filled. Both should grow about linearly with the entries
// (the box's sort adds its log n); filling the box entry by entry was
// quadratic. Run offscreen:
//   QT_QPA_PLATFORM=offscreen build/bin/quillet_window_bench

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <random>
#include <string>

#include "app/stored/ListFile.h"
#include "app/stored/StoredText.h"
#include "app/window/AnsiBridge.h"
#include "app/window/SortedComboBox.h"

namespace {

quillet::StringList Addresses(std::int64_t count) {
  std::mt19937 random(5);
  quillet::StringList items;
  for (std::int64_t i = 0; i < count; ++i) {
    items.push_back("user" + std::to_string(random()) + "@example.com");
  }
  return items;
}

void FillSortedBox(benchmark::State& state) {
  const QStringList items = quillet::FromUtf8List(Addresses(state.range(0)));
  quillet::TSortedComboBox box;
  for (auto _ : state) box.SetItems(items);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(FillSortedBox)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity()->Unit(benchmark::kMillisecond);

void LoadListFile(benchmark::State& state) {
  char path[] = "/tmp/quillet-bench-list-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  ::close(fd);
  quillet::SaveListFile(path, Addresses(state.range(0)), quillet::StoredTextForm());
  for (auto _ : state) benchmark::DoNotOptimize(quillet::LoadListFile(path, quillet::StoredTextForm()));
  ::unlink(path);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(LoadListFile)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
