// The video frames module's two conversions of a 1080p frame on one thread,
// I420 and NV12, beside swscale converting the same whole frame with the
// module's flags (what the module did for every format before its own
// conversion to B,G,R).
#include "frames/yuv_frames.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using velumo_frames::YuvFormat;

constexpr int kWidth = 1920, kHeight = 1080;

struct Frame {
    std::vector<uint8_t> luma, chroma, chroma2;
    std::vector<uint8_t> bgr = std::vector<uint8_t>(std::size_t(kWidth) * 3 * kHeight);
    velumo_frames::YuvFrame yuv{};

    explicit Frame(YuvFormat format) {
        std::mt19937 random(7);
        const auto filled = [&](std::size_t bytes) {
            std::vector<uint8_t> plane(bytes);
            for (uint8_t& byte : plane) byte = static_cast<uint8_t>(random());
            return plane;
        };
        luma = filled(std::size_t(kWidth) * kHeight);
        const bool pairs = format == YuvFormat::Nv12;
        chroma = filled(std::size_t(kWidth / 2) * (pairs ? 2 : 1) * kHeight / 2);
        chroma2 = filled(pairs ? 0 : std::size_t(kWidth / 2) * kHeight / 2);
        yuv = {format, kWidth, kHeight, {velumo_frames::Matrix::Bt709, false},
               {luma.data(), chroma.data(), chroma2.data()}, {kWidth, pairs ? kWidth : kWidth / 2, kWidth / 2}};
    }
    velumo_frames::BgrRows Rows() { return {bgr.data(), kWidth * 3}; }
};

void ConverterToBgr(benchmark::State& state, YuvFormat format) {
    Frame frame(format);
    velumo_frames::YuvConverter converter;
    if (converter.Prepare(frame.yuv, 1) != StatusOk) state.SkipWithError("Prepare failed");
    for (auto _ : state) {
        converter.ToBgr(frame.yuv, frame.Rows(), 1);
        benchmark::ClobberMemory();
    }
}

void ConverterFromBgr(benchmark::State& state, YuvFormat format) {
    Frame frame(format);
    velumo_frames::YuvConverter converter;
    if (converter.Prepare(frame.yuv, 1) != StatusOk) state.SkipWithError("Prepare failed");
    converter.ToBgr(frame.yuv, frame.Rows(), 1);
    for (auto _ : state) {
        converter.FromBgr(frame.Rows(), frame.yuv, 1);
        benchmark::ClobberMemory();
    }
}

void SwscaleToBgr(benchmark::State& state) {
    Frame frame(YuvFormat::I420);
    SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_BGR24,
                                         velumo_frames::kToBgrFlags, nullptr, nullptr, nullptr);
    const int* table = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(context, table, 0, table, 1, 0, 1 << 16, 1 << 16);
    const uint8_t* planes[4] = {frame.luma.data(), frame.chroma.data(), frame.chroma2.data(), nullptr};
    const int strides[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
    uint8_t* bgr[4] = {frame.bgr.data(), nullptr, nullptr, nullptr};
    const int bgrStrides[4] = {kWidth * 3, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(context, planes, strides, 0, kHeight, bgr, bgrStrides);
        benchmark::ClobberMemory();
    }
    sws_freeContext(context);
}

BENCHMARK_CAPTURE(ConverterToBgr, I420, YuvFormat::I420)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConverterToBgr, Nv12, YuvFormat::Nv12)->Unit(benchmark::kMillisecond);
BENCHMARK(SwscaleToBgr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConverterFromBgr, I420, YuvFormat::I420)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
