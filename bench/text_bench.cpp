// The cost of lowering one executable name, as the scan does for every process
// on every scan. The baseline is a plain ASCII-only lowering of the same name
// into a new string: compare the other timings with it as ratios.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "watch/text/lower_case.hpp"

namespace {

// A name field as the system fills it: the name, then NULs up to 260 units.
std::vector<char16_t> name_field(std::u16string_view name) {
    std::vector<char16_t> field(260, u'\0');
    std::copy(name.begin(), name.end(), field.begin());
    return field;
}

const std::u16string_view NAMES[] = {
    u"MsMpEng.exe",                                                 // ASCII
    u"\u00C4rger\u00DCbung.EXE",                                    // Latin with two capitals
    u"\u03A3\u03A5\u039D\u0395\u0394\u03A1\u0399\u0391\u03A3.EXE",  // Greek with sigmas
};

void BM_AsciiOnlyBaseline(benchmark::State& state) {
    const std::vector<char16_t> field = name_field(NAMES[0]);
    for (auto _ : state) {
        std::string name;
        for (const char16_t unit : field) {
            if (unit == u'\0') {
                break;
            }
            const char byte = static_cast<char>(unit);
            name.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : byte);
        }
        benchmark::DoNotOptimize(name);
    }
}
BENCHMARK(BM_AsciiOnlyBaseline);

void BM_LowerCaseNameFromUtf16(benchmark::State& state) {
    const std::vector<char16_t> field = name_field(NAMES[state.range(0)]);
    for (auto _ : state) {
        std::string name = vantrel::lower_case_name_from_utf16(field.data(), field.size());
        benchmark::DoNotOptimize(name);
    }
}
BENCHMARK(BM_LowerCaseNameFromUtf16)->DenseRange(0, 2);

}  // namespace
