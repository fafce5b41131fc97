// SPDX-License-Identifier: GPL-3.0-or-later
#include <benchmark/benchmark.h>

#include <map>
#include <random>

#include <QString>

#include "common/htmlreference.h"
#include "common/htmltext.h"

namespace {

// A report page as the server sends it: a heading, fixed-width observation lines in a PRE
// block with the odd link and bold city, forecast paragraphs, rules and entities.
QString generatedPage(qsizetype size)
{
    static const char *const cities[] = {"SAN FRANCISCO", "OAKLAND",   "SACRAMENTO", "FRESNO",
                                         "LOS ANGELES",   "SAN DIEGO", "EUREKA",     "REDDING"};
    static const char *const skies[] = {"CLEAR",    "SUNNY", "PTCLDY", "CLOUDY",
                                        "LGT RAIN", "FOG",   "HAZE",   "MOCLDY"};
    // A fixed seed gives the same page in each run with the same standard library, so that figures
    // can be compared between runs.
    std::mt19937 random(1995);
    auto pick = [&random](int from, int to) {
        return std::uniform_int_distribution<int>(from, to)(random);
    };
    QString page = QStringLiteral(
        "<HTML>\n<HEAD>\n<TITLE>Hourly Weather Roundup</TITLE>\n</HEAD>\n"
        "<BODY BGCOLOR=\"#FFFFFF\" TEXT=\"#000000\">\n<H2>Hourly Weather Roundup</H2>\n");
    // The size is checked only between blocks, so the page ends somewhat longer than asked; the
    // extra room is for the last block and the closing tags.
    page.reserve(size + 4096);
    while (page.size() < size) {
        page += QStringLiteral(
                    "<HR>\n<PRE>\nCAZ001-%1 HOURLY WEATHER ROUNDUP\n"
                    "CITY           SKY/WX    TMP DP  RH WIND       PRES   REMARKS\n")
                    .arg(pick(100, 999));
        for (int line = 0; line < 20; ++line) {
            const QString city = QString::fromLatin1(cities[pick(0, 7)]);
            // About one city in ten becomes a link, and one in ten of the others is bold. The link
            // drops the spaces: SAN FRANCISCO points to sanfrancisco.html.
            const QString shown = pick(0, 9) == 0
                                      ? QStringLiteral("<A HREF=\"/iwin/ca/%1.html\">%2</A>")
                                            .arg(city.toLower().remove(u' '), city)
                                  : pick(0, 9) == 0 ? QStringLiteral("<B>%1</B>").arg(city)
                                                    : city;
            // The padding is worked out from the bare name, not from the marked-up one, so the
            // columns line up once the tags are gone: SAN FRANCISCO has 13 characters and gets 2
            // spaces, linked or not. Negative widths align left, and the last field is filled with
            // zeros, so 5 gives 30.05F.
            page += QStringLiteral("%1%2 %3 %4 %5 %6 W%7      30.%8F\n")
                        .arg(shown)
                        .arg(QString(15 - city.size(), u' '))
                        .arg(QString::fromLatin1(skies[pick(0, 7)]), -9)
                        .arg(pick(20, 105), 3)
                        .arg(pick(10, 70), 3)
                        .arg(pick(10, 100), 3)
                        .arg(pick(0, 25), -2)
                        .arg(pick(0, 20), 2, 10, QChar(u'0'));
        }
        page += QStringLiteral(
            "</PRE>\n<P>\n.TONIGHT...MOSTLY CLOUDY. LOWS IN THE UPPER 40S TO MID 50S. WEST WINDS "
            "10 TO 15 MPH.\n<P ALIGN=LEFT>\n.TOMORROW...PARTLY SUNNY &amp; WARMER. HIGHS 65 TO 72 "
            "&deg;F.<BR>\n  CHANCE OF RAIN 20 PERCENT.<BR>\n<!-- updated hourly -->\n"
            "<DL><DT>WARNINGS<DD>none in effect</DL>\n");
    }
    page += QStringLiteral("</BODY>\n</HTML>\n");
    return page;
}

// Builds the page of each size once and keeps it. The library may call a benchmark function
// several times while it settles the iteration count, and both conversions must get the same text.
// References into a std::map stay valid when other sizes are added.
const QString &page(qsizetype size)
{
    static std::map<qsizetype, QString> pages;
    auto found = pages.find(size);
    if (found == pages.end())
        found = pages.emplace(size, generatedPage(size)).first;
    return found->second;
}

void fastConversion(benchmark::State &state, qsizetype size)
{
    const QString &text = page(size);
    for (auto _ : state) {
        // The page was fetched before the loop, so its generation is not timed. The result goes
        // through DoNotOptimize so that the compiler cannot drop the conversion as unused.
        QString converted = HtmlToText(text);
        benchmark::DoNotOptimize(converted);
    }
    // Pages are read as Latin-1: one byte per character.
    state.SetBytesProcessed(state.iterations() * text.size());
}

void referenceConversion(benchmark::State &state, qsizetype size)
{
    const QString &text = page(size);
    // Lives outside the loop so that the last result is still there to compare when the timing is
    // over.
    std::optional<QString> converted;
    for (auto _ : state) {
        converted = referenceHtmlToText(text);
        benchmark::DoNotOptimize(converted);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    // A figure for a reference that converts differently would compare nothing.
    if (!converted || *converted != HtmlToText(text))
        state.SkipWithError("the reference and HtmlToText disagree on this page");
}

}  // namespace

int main(int argc, char **argv)
{
    const struct {
        const char *label;
        qsizetype size;
        // Calls of the reference to time: -1 as many as needed, 0 none (it is quadratic).
        int referenceRuns;
    } sizes[] = {
        {"4 KB", 4 << 10, -1},
        {"32 KB", 32 << 10, -1},
        {"1 MB", 1 << 20, 1},
        {"16 MB", 16 << 20, 0},
    };
    // The text is registered by size only and generated when its benchmark first runs, so a filter
    // that leaves out 16 MB also saves building that page.
    for (const auto &entry : sizes) {
        benchmark::RegisterBenchmark((std::string("HtmlToText/") + entry.label).c_str(),
                                     fastConversion, entry.size)
            ->Unit(benchmark::kMicrosecond);
        if (entry.referenceRuns != 0) {
            auto *reference = benchmark::RegisterBenchmark(
                (std::string("reference HtmlToText/") + entry.label).c_str(), referenceConversion,
                entry.size);
            reference->Unit(benchmark::kMicrosecond);
            // A positive count fixes the iterations, so 1 MB is converted once; with -1 the
            // library chooses the count itself.
            if (entry.referenceRuns > 0)
                reference->Iterations(entry.referenceRuns);
        }
    }
    benchmark::Initialize(&argc, argv);
    // Initialize takes out the flags it knows. Whatever is left, such as a misspelt flag, ends the
    // program before anything is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
