// tbconv's conversions in the process, without the files: a full 24-page
// score's MusicXML read and written as .MUS, and the .MUS read and written
// as MusicXML. Reference: pugixml parsing the same document and nothing else.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <pugixml.hpp>

#include "bench/bench_support.h"
#include "convert/formats.h"

namespace {

// A conversion allocates blocks of a few hundred KB (the document, its
// copy in pugixml). Repeated in one process, glibc gives them back to the
// kernel and faults them in again at every iteration or not, by what was
// freed before: half a millisecond either way, which a run of tbconv (one
// conversion) never sees twice. Fixed thresholds keep them on the heap.
void steady_heap() {
    static bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        return true;
    }();
    (void)done;
}

std::vector<uint8_t> full_mus() {
    int16_t cells[24][12][6];
    bench::fill_score(cells);
    tbscore::Score s;
    for (int p = 0; p < 24; ++p)
        for (int b = 0; b < 12; ++b)
            for (int k = 0; k < 6; ++k) s.at(p, b, k) = uint16_t(cells[p][b][k]);
    return tbscore::mus_bytes(s);
}

std::vector<uint8_t> full_musicxml() {
    tbscore::Song song;
    tbscore::ReadOptions ro;
    std::vector<uint8_t> mus = full_mus(), xml;
    tbscore::format_of("full.mus", true)->read(mus, ro, song);
    tbscore::Settings st;
    st.title = "Full";
    tbscore::write_musicxml(song, st, xml);
    return xml;
}

void BM_MusicXmlToMus(benchmark::State& state) {
    steady_heap();
    std::vector<uint8_t> xml = full_musicxml(), out;
    tbscore::ReadOptions ro;
    tbscore::Settings st;
    for (auto _ : state) {
        tbscore::Song song;
        tbscore::read_musicxml(xml, ro, song);
        tbscore::write_mus(song, st, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_in"] = double(xml.size());
}
BENCHMARK(BM_MusicXmlToMus)->Unit(benchmark::kMicrosecond);

void BM_MusToMusicXml(benchmark::State& state) {
    steady_heap();
    std::vector<uint8_t> mus = full_mus(), out;
    tbscore::ReadOptions ro;
    tbscore::Settings st;
    st.title = "Full";
    for (auto _ : state) {
        tbscore::Song song;
        tbscore::format_of("full.mus", true)->read(mus, ro, song);
        tbscore::write_musicxml(song, st, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_MusToMusicXml)->Unit(benchmark::kMicrosecond);

void BM_PugixmlParse(benchmark::State& state) {
    steady_heap();
    std::vector<uint8_t> xml = full_musicxml();
    for (auto _ : state) {
        pugi::xml_document doc;
        doc.load_buffer(xml.data(), xml.size());
        benchmark::DoNotOptimize(doc.first_child());
    }
}
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMicrosecond);

}  // namespace
