// RegexMatcher against raw PCRE2-JIT on a 1 MiB search-result page of source
// 0 (知轩藏书): the matcher converts the GBK page to UTF-8, matches, and maps
// every place back to GBK; raw PCRE2 matches text already in UTF-8 with the
// pattern compiled once. Both report MB/s over the same GBK page size, so the
// figures compare as times do.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <chrono>
#include <string>

#include "match/regex_matcher.h"
#include "site_patterns.h"
#include "text/gbk.h"

namespace {

using namespace kestrune;
using kestrune::match::RegexMatcher;
using namespace kestrune::text::literals;

constexpr std::string_view kRoot = "http://books.source0.example";
constexpr std::size_t kPageSize = 1 << 20;

// One result entry in the site's markup, with Chinese titles and text.
std::string entry(int n) {
    const std::string id = std::to_string(10000 + n);
    std::string e;
    e += u8"<dl id=\"plist\">\n<dt><a href=\""_gbk;
    e += kRoot;
    e += "/post/" + id + "\">";
    e += u8"《雪中悍刀行第"_gbk + std::to_string(n) + u8"卷》（校对版全本）作者：烽火戏诸侯</a></dt>\n"_gbk;
    e += u8"<dd class=\"des\">\n【TXT大小】："_gbk + std::to_string(1 + n % 9) + ".52 MB\n";
    e += u8"【内容简介】：&nbsp;&nbsp;&nbsp;&nbsp;有个白狐儿脸，佩双刀绣冬春雷，要做那天下第一。"
         u8"湖底有白发老魁爱吃荤。缺门牙老仆背剑匣，剑匣里有剑九黄……"
         u8"<p>本书由知轩藏书整理收集，文本由知轩校对！</p></dd>\n"_gbk;
    e += u8"<dd>\n分类：\n<a href=\"/sort/23\">都市·娱乐</a>\n&nbsp; <a href=\"/sort/23/1\">"
         u8"都市生活</a> &nbsp;&nbsp;&nbsp;发布者：<a href=\"/user/7\" >知轩藏书</a>"
         u8"&nbsp;&nbsp;&nbsp;时间：2023-06-1"_gbk;
    e += std::to_string(n % 10);
    e += u8" <div align=\"right\"><a href=\""_gbk;
    e += kRoot;
    e += "/post/" + id + u8"\" class=\"vw\">查看全文</a></div></dd>\n</dl>\n"_gbk;
    return e;
}

int entries = 0;

const std::string& gbkPage() {
    static const std::string page = [] {
        std::string p =
            u8"<html><head><meta charset=\"gbk\"><title>搜索结果</title></head>"
            u8"<body><div class=\"wrap\">\n"_gbk;
        for (; p.size() < kPageSize - 4096; ++entries) p += entry(entries);
        p += u8"</div><div class=\"pager\"><em>1</em> <a href=\"?keyword=x&page=2\">2</a></div>"
             u8"</body></html>\n"_gbk;
        p.resize(kPageSize, ' ');
        return p;
    }();
    return page;
}

const std::string& pattern() {
    static const std::string p = sources::source0::searchEntryPattern(kRoot);
    return p;
}

void MatcherCreate(benchmark::State& state) {
    const std::string& page = gbkPage();
    int matches = 0;
    for (auto _ : state) {
        RegexMatcher m;
        m.create(pattern(), page);
        matches = m.matchCount();
        benchmark::DoNotOptimize(matches);
    }
    if (matches != entries) state.SkipWithError("not every entry matched");
    state.counters["matches"] = matches;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(MatcherCreate)->Unit(benchmark::kMillisecond);

// What a listing does: create, then read the cells of every entry.
void MatcherCreateAndReadRows(benchmark::State& state) {
    const std::string& page = gbkPage();
    static constexpr int kGroups[] = {1, 2, 3, 5, 7, 8, 14, 15};
    for (auto _ : state) {
        RegexMatcher m;
        m.create(pattern(), page);
        std::size_t total = 0;
        for (int i = 1; i <= m.matchCount(); ++i)
            for (int g : kGroups) total += m.subMatchText(i, g).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(MatcherCreateAndReadRows)->Unit(benchmark::kMillisecond);

// The same pattern compiled once by PCRE2 itself, as the dialect reads it
// (case ignored, multiline, LF newline), matched over text already in UTF-8.
struct RawPcre2 {
    std::string utf8 = text::utf8FromGbk(gbkPage());
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);

    RawPcre2() {
        const std::string utf8Pattern = text::utf8FromGbk(pattern());
        pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
        int error = 0;
        PCRE2_SIZE offset = 0;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8Pattern.data()), utf8Pattern.size(),
                             PCRE2_UTF | PCRE2_CASELESS | PCRE2_MULTILINE, &error, &offset, cc);
        pcre2_compile_context_free(cc);
        if (code && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0) {
            data = pcre2_match_data_create_from_pattern(code, nullptr);
            pcre2_jit_stack_assign(context, nullptr, stack);
        }
    }
    ~RawPcre2() {
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(context);
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
    int run() {
        int matches = 0;
        PCRE2_SIZE start = 0;
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(utf8.data());
        while (pcre2_jit_match(code, subject, utf8.size(), start, 0, data, context) > 0) {
            ++matches;
            start = pcre2_get_ovector_pointer(data)[1];
        }
        return matches;
    }
};

void RawPcre2Jit(benchmark::State& state) {
    RawPcre2 raw;
    if (!raw.data) {
        state.SkipWithError("pattern did not compile");
        return;
    }
    int matches = 0;
    for (auto _ : state) {
        matches = raw.run();
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = matches;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gbkPage().size()));
}
BENCHMARK(RawPcre2Jit)->Unit(benchmark::kMillisecond);

// The two, one after the other in every iteration, so a machine shared with
// other work slows both alike: the ratio is the figure to read.
void MatcherOverRaw(benchmark::State& state) {
    RawPcre2 raw;
    if (!raw.data) {
        state.SkipWithError("pattern did not compile");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration matcherTime{}, rawTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        RegexMatcher m;
        m.create(pattern(), gbkPage());
        benchmark::DoNotOptimize(m.matchCount());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(raw.run());
        const auto t2 = Clock::now();
        matcherTime += t1 - t0;
        rawTime += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["matcher_ms"] = std::chrono::duration<double, std::milli>(matcherTime).count() / n;
    state.counters["raw_ms"] = std::chrono::duration<double, std::milli>(rawTime).count() / n;
    state.counters["ratio"] =
        std::chrono::duration<double>(matcherTime).count() / std::chrono::duration<double>(rawTime).count();
}
BENCHMARK(MatcherOverRaw)->Unit(benchmark::kMillisecond);

void ConvertPageToUtf8(benchmark::State& state) {
    const std::string& page = gbkPage();
    for (auto _ : state) benchmark::DoNotOptimize(text::utf8FromGbk(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(ConvertPageToUtf8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
