// Parse speed of our JSON reader against RapidJSON's DOM parser on the same
// bytes: generated catalogues (a "body" array of objects with nine string
// fields, some of them Chinese) of 1, 10 and 100 MB. Both sides build
// their tree from the same bytes and free it in every iteration; RapidJSON
// parses into its default DOM (not in place). "Walk" adds what the
// catalogue reader does with the tree: the "body" list, every element, and
// the texts of fields 1, 2, 6, 7 and 8 in the ANSI code page.
//   bench-json                 all cases and a summary
//   bench-json --benchmark_filter=Parse/10
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "json/JsonParser.h"
#include "platform/CodePage.h"

namespace {

const char* const kNames[] = {"下载管理", "图像处理工具", "数据同步助手", "Report Designer", "日志分析器"};
const char* const kDescriptions[] = {
    "一款用于批量处理图片的小工具，支持格式转换、尺寸调整和水印添加。",
    "Synchronises project folders between workstations and the file server.",
    "快速查看和筛选运行日志，按日期、级别和关键字过滤，导出为表格。",
    "Designs printable reports from database queries with a drag and drop editor.",
};

// A catalogue document of at least `bytes` bytes, in UTF-8.
std::string MakeCatalogue(size_t bytes) {
  std::string text = "{\"body\":[";
  text.reserve(bytes + 1024);
  for (unsigned i = 0; text.size() < bytes; ++i) {
    if (i) text += ',';
    const std::string n = std::to_string(i);
    text += "{\"Id\":\"" + n + "\",\"SoftName\":\"" + kNames[i % 5] + " " + n + "\",\"SoftKey\":\"key" + n +
            "\",\"Classify\":\"tools\",\"Sort\":\"" + std::to_string(i % 97) +
            "\",\"IsShow\":\"1\",\"BaseUrl\":\"http://download.example/soft/" + n +
            "/\",\"IconName\":\"icon" + n + ".png\",\"Description\":\"" + kDescriptions[i % 4] + "\"}";
  }
  text += "],\"iState\":0,\"erryMsg\":\"\"}";
  return text;
}

const std::string& Catalogue(int megabytes) {
  static std::map<int, std::string> cache;
  auto it = cache.find(megabytes);
  if (it == cache.end()) it = cache.emplace(megabytes, MakeCatalogue(size_t(megabytes) << 20)).first;
  return it->second;
}

const int kTextPositions[] = {1, 2, 6, 7, 8};

size_t WalkOurs(TJsonBase* root) {
  auto* object = JsonAs<TJsonObject>(root);
  auto* body = JsonAs<TJsonList>(object->ValueOfName(u"body"));
  size_t total = 0;
  for (int i = 0; i < body->ChildCount(); ++i) {
    auto* element = JsonAs<TJsonObject>(body->ChildAt(i));
    for (int position : kTextPositions) total += element->TextAt(position).size();
  }
  return total;
}

size_t WalkRapid(const rapidjson::Document& document) {
  const rapidjson::Value& body = document["body"];
  size_t total = 0;
  for (const rapidjson::Value& element : body.GetArray()) {
    const int count = static_cast<int>(element.MemberCount());
    for (int position : kTextPositions) {
      if (position >= count) continue;
      const rapidjson::Value& value = (element.MemberBegin() + position)->value;
      total += platform::Utf8ToAnsi(std::string_view(value.GetString(), value.GetStringLength())).size();
    }
  }
  return total;
}

void OursParse(benchmark::State& state) {
  const std::string& text = Catalogue(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unique_ptr<TJsonBase> root = TJsonParser::Parse(text);
    if (!root) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void RapidParse(benchmark::State& state) {
  const std::string& text = Catalogue(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if (document.HasParseError()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(&document);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void OursParseWalk(benchmark::State& state) {
  const std::string& text = Catalogue(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unique_ptr<TJsonBase> root = TJsonParser::Parse(text);
    benchmark::DoNotOptimize(WalkOurs(root.get()));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void RapidParseWalk(benchmark::State& state) {
  const std::string& text = Catalogue(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(WalkRapid(document));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(OursParse)->Name("Parse/ours")->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidParse)->Name("Parse/rapidjson")->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(OursParseWalk)->Name("ParseWalk/ours")->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidParseWalk)
    ->Name("ParseWalk/rapidjson")
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);

// The console output plus a summary: MB/s from CPU time (the median of the
// repetitions, which run interleaved with the other parser's so that both
// see the same load), the ratio, and how the time grows from 10 to 100 MB.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      // Per iteration, in the benchmarks' unit (milliseconds).
      samples_[run.run_name.function_name + "/" + run.run_name.args].push_back(run.GetAdjustedCPUTime() /
                                                                               1000.0);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* kind : {"Parse", "ParseWalk"}) {
      std::printf("\n%s           ours MB/s  rapidjson MB/s  ratio   (median of %zu)\n", kind,
                  Repetitions(kind));
      for (int mb : {1, 10, 100}) {
        const double ours = MbPerSecond(kind, "ours", mb), rapid = MbPerSecond(kind, "rapidjson", mb);
        std::printf("  %3d MB       %9.1f  %14.1f  %5.2f\n", mb, ours, rapid, rapid > 0 ? ours / rapid : 0.0);
      }
      for (const char* who : {"ours", "rapidjson"}) {
        const double ten = Seconds(kind, who, 10), hundred = Seconds(kind, who, 100);
        if (ten > 0) std::printf("  time 100 MB / 10 MB (%s): %.2f\n", who, hundred / ten);
      }
    }
  }

 private:
  std::vector<double>* Samples(const char* kind, const char* who, int mb) {
    auto it = samples_.find(std::string(kind) + "/" + who + "/" + std::to_string(mb));
    return it == samples_.end() || it->second.empty() ? nullptr : &it->second;
  }
  double Seconds(const char* kind, const char* who, int mb) {
    std::vector<double>* samples = Samples(kind, who, mb);
    if (!samples) return 0;
    std::sort(samples->begin(), samples->end());
    const size_t n = samples->size();
    return n % 2 ? (*samples)[n / 2] : ((*samples)[n / 2 - 1] + (*samples)[n / 2]) / 2;
  }
  double MbPerSecond(const char* kind, const char* who, int mb) {
    const double seconds = Seconds(kind, who, mb);
    return seconds > 0 ? double(Catalogue(mb).size()) / (1 << 20) / seconds : 0;
  }
  size_t Repetitions(const char* kind) {
    std::vector<double>* samples = Samples(kind, "ours", 100);
    return samples ? samples->size() : 0;
  }
  std::map<std::string, std::vector<double>> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  // Three repetitions unless asked otherwise, ours and RapidJSON's taken in
  // random turns; the summary takes the median.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=3";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, repetitions.data());
  args.insert(args.begin() + 1, interleave.data());
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
