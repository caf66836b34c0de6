// ReportCrc32 on the 60 checksummed bytes of a report, against the bit-by-bit form and against
// Boost.CRC with the same parameters. Boost reads a byte stream most significant bit first, so
// it is given each report with its 32-bit words byte-swapped (3,2,1,0,7,6,5,4,...), prepared
// outside the timed loop so that the baseline pays for its CRC work only.
#include <benchmark/benchmark.h>

#include <array>
#include <boost/crc.hpp>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "ReportFrame.h"

namespace {

using ravavu::kChecksumOffset;
using Bytes = std::array<std::uint8_t, kChecksumOffset>;
using BoostCrc = boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0, false, false>;

// A ring of distinct reports, so that no result can be carried from one iteration to the next.
constexpr std::size_t kRing = 64;

struct Inputs {
    std::vector<Bytes> reports;
    std::vector<Bytes> swapped;
};

Bytes WordSwapped(const Bytes& in) {
    Bytes out{};
    for (std::size_t i = 0; i < in.size(); i += 4) {
        for (std::size_t j = 0; j < 4; ++j) out[i + j] = in[i + 3 - j];
    }
    return out;
}

std::uint32_t BoostReportCrc(const Bytes& swapped) {
    BoostCrc crc;
    crc.process_bytes(swapped.data(), swapped.size());
    return crc.checksum();
}

const Inputs& MakeInputs() {
    static const Inputs inputs = [] {
        Inputs in;
        std::mt19937 random(20240611);
        for (std::size_t n = 0; n < kRing; ++n) {
            Bytes report{};
            for (auto& b : report) b = static_cast<std::uint8_t>(random());
            in.reports.push_back(report);
            in.swapped.push_back(WordSwapped(report));
        }
        // The three must agree before their speeds mean anything.
        for (std::size_t n = 0; n < kRing; ++n) {
            const std::uint32_t table = ravavu::ReportCrc32(in.reports[n].data(), kChecksumOffset);
            const std::uint32_t bitwise =
                ravavu::ReportCrc32Bitwise(in.reports[n].data(), kChecksumOffset);
            const std::uint32_t boost = BoostReportCrc(in.swapped[n]);
            if (table != bitwise || table != boost) {
                std::fprintf(stderr, "checksum mismatch on input %zu: %08x %08x %08x\n", n, table,
                             bitwise, boost);
                std::exit(2);
            }
        }
        return in;
    }();
    return inputs;
}

void BM_ReportCrc32(benchmark::State& state) {
    const auto& in = MakeInputs();
    std::size_t n = 0;
    for (auto _ : state) {
        const auto& report = in.reports[n++ % kRing];
        benchmark::DoNotOptimize(ravavu::ReportCrc32(report.data(), report.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChecksumOffset));
}

void BM_ReportCrc32Bitwise(benchmark::State& state) {
    const auto& in = MakeInputs();
    std::size_t n = 0;
    for (auto _ : state) {
        const auto& report = in.reports[n++ % kRing];
        benchmark::DoNotOptimize(ravavu::ReportCrc32Bitwise(report.data(), report.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChecksumOffset));
}

void BM_BoostCrc(benchmark::State& state) {
    const auto& in = MakeInputs();
    std::size_t n = 0;
    for (auto _ : state) {
        const auto& swapped = in.swapped[n++ % kRing];
        benchmark::DoNotOptimize(swapped.data());
        benchmark::DoNotOptimize(BoostReportCrc(swapped));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChecksumOffset));
}

// run_bench.py runs them as interleaved repetitions and takes the medians: the machine is
// shared, and a ratio is only fair when both sides saw the same load.
BENCHMARK(BM_ReportCrc32);
BENCHMARK(BM_ReportCrc32Bitwise);
BENCHMARK(BM_BoostCrc);

}  // namespace

BENCHMARK_MAIN();
