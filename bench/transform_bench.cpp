// How fast the streaming transform runs in memory on one core, for each
// class of key length: the empty key, one byte, short keys that don't divide
// the key run, a power of two, the longest text key (255) and the longest
// file key (256). Each figure is printed as GB/s (10^9 bytes a second).
//
//   build/linux/bench/transform_bench                      the key classes
//   build/linux/bench/transform_bench --benchmark_filter=EveryKeyLength
//
// The block sizes are the engine's own block (in the cache, as in a run) and
// 64 MiB (far beyond it, where memory bandwidth sets the pace). memcpy of the
// same bytes is the yardstick; coding one byte a call shows what the key run
// saves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/engine.h"
#include "tests/model.h"

namespace {

using model::Bytes;

Bytes RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = std::uint8_t(random());
    return bytes;
}

PassKey RandomKey(int passlen) {
    PassKey key{};
    const Bytes bytes = RandomBytes(std::size_t(passlen), unsigned(passlen) + 1);
    std::copy(bytes.begin(), bytes.end(), key.password);
    key.passlen = passlen;
    key.keysum = model::KeySum(bytes);
    return key;
}

void ReportRate(benchmark::State& state, std::size_t bytesPerIteration) {
    // Shown as "speed=12.3G/s": 10^9 bytes a second, not 2^30.
    state.counters["speed"] = benchmark::Counter(double(bytesPerIteration) * double(state.iterations()),
                                                 benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
}

// args: key length, bytes per call
void CodeBlockInMemory(benchmark::State& state) {
    const PassKey key = RandomKey(int(state.range(0)));
    Bytes data = RandomBytes(std::size_t(state.range(1)), 99);
    Coder coder;
    StartCoding(coder, key, true);
    for (auto _ : state) {
        CodeBlock(coder, data.data(), data.size());
        benchmark::ClobberMemory();
    }
    ReportRate(state, data.size());
}

// args: bytes per call
void MemcpyInMemory(benchmark::State& state) {
    const Bytes from = RandomBytes(std::size_t(state.range(0)), 98);
    Bytes to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    ReportRate(state, from.size());
}

// The engine's byte transform called once a byte, stepping the key as it
// goes: what coding costs without the key run. args: key length
void ByteByByte(benchmark::State& state) {
    const PassKey key = RandomKey(int(state.range(0)));
    Bytes data = RandomBytes(std::size_t(kCodingBlockSize), 97);
    std::int32_t keypos = 0;
    for (auto _ : state) {
        for (auto& b : data) {
            b = CodeByte(true, b, key.password[keypos], key.keysum);
            if (++keypos >= key.passlen) keypos = 0;
        }
        benchmark::ClobberMemory();
    }
    ReportRate(state, data.size());
}

const long kKeyClasses[] = {0, 1, 7, 64, 255, 256};
const long kInCache = long(kCodingBlockSize);
const long kBeyondCache = 64L << 20;

void KeyClasses(benchmark::internal::Benchmark* b) {
    for (long size : {kInCache, kBeyondCache})
        for (long passlen : kKeyClasses) b->Args({passlen, size});
    b->ArgNames({"passlen", "bytes"});
}

BENCHMARK(CodeBlockInMemory)->Apply(KeyClasses);
BENCHMARK(MemcpyInMemory)->Arg(kInCache)->Arg(kBeyondCache)->ArgName("bytes");
BENCHMARK(ByteByByte)->Arg(7)->ArgName("passlen");

// Every key length the engine accepts, in the cache; a slow one stands out.
BENCHMARK(CodeBlockInMemory)
    ->Name("EveryKeyLength")
    ->ArgsProduct({benchmark::CreateDenseRange(0, 256, 1), {kInCache}})
    ->ArgNames({"passlen", "bytes"})
    ->MinTime(0.05);

}  // namespace

BENCHMARK_MAIN();
