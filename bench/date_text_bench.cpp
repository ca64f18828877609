// The Date column's cost per file (file time to local date, then the text), and the per-refill
// cost of reading the locale's names.
#include "picker/DateTextFormatter.h"
#include "handheld/FileTime.h"
#include "handheld/LocaleTexts.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdint>

namespace {

// 2009-03-05 13:07:09 UTC.
constexpr handheld::FileTime kFileTime = 128'807'320'290'000'000u;

void BM_LocalDateFromFileTime(benchmark::State& state)
{
    handheld::FileTime fileTime = kFileTime;
    for (auto _ : state) {
        benchmark::DoNotOptimize(handheld::LocalDateFromFileTime(fileTime));
        fileTime += 864'000'000'000u;  // a day on: no two calls alike
    }
}
BENCHMARK(BM_LocalDateFromFileTime);

void BM_FormatPicture(benchmark::State& state, const wchar_t* picture)
{
    DateTextFormatter formatter(handheld::EnglishLocaleTexts());
    const handheld::COleDateTime date = handheld::LocalDateFromFileTime(kFileTime);
    for (auto _ : state) {
        formatter.SetDate(date);
        formatter.Format(picture);
        benchmark::DoNotOptimize(formatter.GetOutput().data());
    }
}
BENCHMARK_CAPTURE(BM_FormatPicture, short_date, L"dd.MM.yyyy");
BENCHMARK_CAPTURE(BM_FormatPicture, long_date_and_time, L"dddd, MMMM d, yyyy 'at' h:mm:ss tt");

// What one row of the Date column costs: both steps.
void BM_DateColumnRow(benchmark::State& state)
{
    DateTextFormatter formatter(handheld::EnglishLocaleTexts());
    handheld::FileTime fileTime = kFileTime;
    for (auto _ : state) {
        formatter.SetDate(handheld::LocalDateFromFileTime(fileTime));
        formatter.Format(L"MM/dd/yy");
        benchmark::DoNotOptimize(formatter.GetOutput().data());
        fileTime += 36'000'000'000u;
    }
}
BENCHMARK(BM_DateColumnRow);

// Once per refill: a formatter with the locale's names, and the picture.
void BM_FormatterForARefill(benchmark::State& state)
{
    std::setlocale(LC_ALL, "");
    for (auto _ : state) {
        DateTextFormatter formatter;
        benchmark::DoNotOptimize(&formatter);
    }
}
BENCHMARK(BM_FormatterForARefill);

void BM_ShortDatePicture(benchmark::State& state)
{
    std::setlocale(LC_ALL, "");
    for (auto _ : state)
        benchmark::DoNotOptimize(handheld::ShortDatePicture());
}
BENCHMARK(BM_ShortDatePicture);

}  // namespace

BENCHMARK_MAIN();
