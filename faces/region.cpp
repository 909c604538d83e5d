#include "faces/region.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace faces {

namespace {

constexpr int64_t kOne = 65536;  // t^2 = 1 of the face ellipse

int64_t Clamp255(int64_t value) { return std::clamp<int64_t>(value, 0, 255); }

// Twice the offset of a pixel's centre from the centre of [start, start + size).
int64_t DoubledOffset(int32_t pixel, int32_t start, int32_t size) {
    return 2 * int64_t{pixel} + 1 - 2 * int64_t{start} - size;
}

int64_t FaceColumnTerm(int64_t dx, int64_t w) { return 25 * kOne * dx * dx / (81 * w * w); }
int64_t FaceRowTerm(int64_t dy, int64_t h) { return 16384 * dy * dy / (h * h); }

int64_t FaceWeight(int64_t t2) {
    return t2 >= kOne ? 0 : std::min<int64_t>(255, 2550 * (kOne - t2) / (7 * kOne));
}

int64_t NeckColumnWeight(int64_t dx, int64_t w) {
    return Clamp255(255 * std::max<int64_t>(0, 11 * w - 10 * std::abs(dx)) / (5 * w));
}

int64_t NeckRowWeight(int64_t dy, int64_t h) {
    return dy < 0 ? 0 : Clamp255(1275 * std::max<int64_t>(0, 4 * h - dy) / (6 * h));
}

// The rows or columns from `before` ahead of start to `after` past it
// that lie in [low, high): a box's reach.
struct Span {
    int32_t begin;
    int32_t end;
};

Span ReachWithin(int32_t start, int32_t before, int32_t after, int32_t low, int32_t high) {
    const int64_t begin = std::max<int64_t>(low, int64_t{start} - before);
    const int64_t end = std::min<int64_t>(high, int64_t{start} + after);
    return Span{static_cast<int32_t>(begin), static_cast<int32_t>(std::max(begin, end))};
}

Span ColumnsOf(const FaceBox& box, int32_t low, int32_t high) {
    return ReachWithin(box.x, box.width, 2 * box.width, low, high);
}

Span RowsOf(const FaceBox& box, int32_t low, int32_t high) {
    return ReachWithin(box.y, box.height, 3 * box.height, low, high);
}

// One box's terms per column and per row of its reach; counted from the
// reach's first column, the columns where the neck's column term is above
// 0, and the first where the face's column term is least.
struct BoxTables {
    Span columns{};
    Span rows{};
    std::vector<uint32_t> faceColumn, neckColumn, faceRow, neckRow;
    Span neckColumns{};
    std::ptrdiff_t valley = 0;
};

// The first and one past the last index whose term is above 0; the terms
// above 0 are contiguous, as they fall with the distance from the centre.
Span AboveZero(const std::vector<uint32_t>& terms) {
    const auto above = [](uint32_t term) { return term > 0; };
    const auto first = std::find_if(terms.begin(), terms.end(), above);
    const auto last = std::find_if(terms.rbegin(), std::make_reverse_iterator(first), above).base();
    return Span{static_cast<int32_t>(first - terms.begin()), static_cast<int32_t>(last - terms.begin())};
}

void FillTables(const FaceBox& box, const RegionWindow& window, BoxTables& tables) {
    tables.columns = ColumnsOf(box, window.x, window.x + window.width);
    tables.rows = RowsOf(box, window.y, window.y + window.height);
    tables.faceColumn.clear();
    tables.neckColumn.clear();
    tables.faceRow.clear();
    tables.neckRow.clear();
    for (int32_t px = tables.columns.begin; px < tables.columns.end; ++px) {
        const int64_t dx = DoubledOffset(px, box.x, box.width);
        tables.faceColumn.push_back(static_cast<uint32_t>(std::min(kOne, FaceColumnTerm(dx, box.width))));
        tables.neckColumn.push_back(static_cast<uint32_t>(NeckColumnWeight(dx, box.width)));
    }
    for (int32_t py = tables.rows.begin; py < tables.rows.end; ++py) {
        const int64_t dy = DoubledOffset(py, box.y, box.height);
        tables.faceRow.push_back(static_cast<uint32_t>(std::min(kOne, FaceRowTerm(dy, box.height))));
        tables.neckRow.push_back(static_cast<uint32_t>(NeckRowWeight(dy, box.height)));
    }
    tables.neckColumns = AboveZero(tables.neckColumn);
    tables.valley = std::min_element(tables.faceColumn.begin(), tables.faceColumn.end()) - tables.faceColumn.begin();
}

Span Hull(Span a, Span b) {
    if (a.begin >= a.end) return b;
    if (b.begin >= b.end) return a;
    return Span{std::min(a.begin, b.begin), std::max(a.end, b.end)};
}

// The columns of a row (counted from the reach's first) outside which the
// box's weight is 0: where the face's column term keeps t2 below kOne,
// joined with the neck's columns on rows of the neck. The face's column
// term falls to its least value towards the centre and rises after it, so
// its columns are contiguous and found by halving.
Span ColumnsAboveZero(const BoxTables& tables, int32_t row) {
    const uint32_t limit = uint32_t{kOne} - tables.faceRow[std::size_t(row)];
    const auto first = tables.faceColumn.begin(), last = tables.faceColumn.end();
    const auto valley = first + tables.valley;
    const auto begin = std::partition_point(first, valley, [limit](uint32_t term) { return term >= limit; });
    const auto end = std::partition_point(valley, last, [limit](uint32_t term) { return term < limit; });
    const Span face{static_cast<int32_t>(begin - first), static_cast<int32_t>(end - first)};
    return tables.neckRow[std::size_t(row)] == 0 ? face : Hull(face, tables.neckColumns);
}

// FaceWeight for t2 in 0..2 kOne, in 32 bits and without a branch, so that
// a row's loop vectorises: 2550 (kOne - t2) / (7 kOne) is
// floor(floor(1275 (kOne - t2) / 2^15) / 7), and x / 7 is
// (x * 9363) >> 16 for every x up to 2550.
uint32_t FaceWeightInRow(uint32_t t2) {
    const uint32_t inside = t2 < uint32_t{kOne} ? uint32_t{kOne} - t2 : 0;
    const uint32_t sevenths = (inside * 1275) >> 15;
    return std::min<uint32_t>(255, (sevenths * 9363) >> 16);
}

// The box's weight over the columns of one row of its reach into scratch.
void BoxRow(const BoxTables& tables, int32_t row, Span columns, uint8_t* __restrict scratch) {
    const uint32_t faceRow = tables.faceRow[std::size_t(row)];
    const uint32_t neckRow = tables.neckRow[std::size_t(row)];
    const uint32_t* __restrict faceColumn = tables.faceColumn.data() + columns.begin;
    const uint32_t* __restrict neckColumn = tables.neckColumn.data() + columns.begin;
    const int32_t count = columns.end - columns.begin;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t face = FaceWeightInRow(faceColumn[i] + faceRow);
        const uint32_t neck = std::min(neckColumn[i], neckRow);
        scratch[i] = static_cast<uint8_t>(std::max(face, neck));
    }
}

// floor((weight * strength + 127) / 255) for every weight.
using StrengthScale = std::array<uint8_t, 256>;

StrengthScale ScaleOf(int32_t strength) {
    StrengthScale scale{};
    for (int32_t weight = 0; weight < 256; ++weight) {
        scale[std::size_t(weight)] = static_cast<uint8_t>((weight * strength + 127) / 255);
    }
    return scale;
}

void RaiseRow(const uint8_t* __restrict weights, int32_t count, uint8_t* __restrict out) {
    for (int32_t i = 0; i < count; ++i) out[i] = std::max(out[i], weights[i]);
}

void RaiseScaledRow(const uint8_t* weights, int32_t count, const StrengthScale& scale, uint8_t* out) {
    for (int32_t i = 0; i < count; ++i) out[i] = std::max(out[i], scale[weights[i]]);
}

}  // namespace

uint8_t BoxWeightAt(const FaceBox& box, int32_t px, int32_t py) {
    const int64_t dx = DoubledOffset(px, box.x, box.width);
    const int64_t dy = DoubledOffset(py, box.y, box.height);
    // Both shapes are 0 this far out; stopping here keeps the squares small.
    if (std::abs(dx) >= 2 * int64_t{box.width} || dy <= -2 * int64_t{box.height} ||
        dy >= 4 * int64_t{box.height}) {
        return 0;
    }
    const int64_t face = FaceWeight(FaceColumnTerm(dx, box.width) + FaceRowTerm(dy, box.height));
    const int64_t neck = std::min(NeckColumnWeight(dx, box.width), NeckRowWeight(dy, box.height));
    return static_cast<uint8_t>(std::max(face, neck));
}

RegionWindow WindowOf(std::span<const FaceBox> boxes, int32_t width, int32_t height) {
    Span columns{width, 0}, rows{height, 0};
    for (const FaceBox& box : boxes) {
        const Span c = ColumnsOf(box, 0, width), r = RowsOf(box, 0, height);
        if (c.begin == c.end || r.begin == r.end) continue;
        columns = Span{std::min(columns.begin, c.begin), std::max(columns.end, c.end)};
        rows = Span{std::min(rows.begin, r.begin), std::max(rows.end, r.end)};
    }
    if (columns.begin >= columns.end) return RegionWindow{};
    return RegionWindow{columns.begin, rows.begin, columns.end - columns.begin, rows.end - rows.begin};
}

struct RegionRows::Box {
    BoxTables tables;
    int32_t strength;
    StrengthScale scale;
};

RegionRows::RegionRows(std::span<const FaceBox> boxes, std::span<const int32_t> strengths,
                       const RegionWindow& window)
    : window_(window) {
    std::size_t widest = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const int32_t strength = strengths.empty() ? 255 : strengths[i];
        Box& box = boxes_.emplace_back(Box{BoxTables{}, strength, ScaleOf(strength)});
        FillTables(boxes[i], window, box.tables);
        widest = std::max(widest, box.tables.faceColumn.size());
    }
    scratch_.resize(widest);
}

RegionRows::~RegionRows() = default;

void RegionRows::Row(int32_t py, uint8_t* weights) {
    std::memset(weights, 0, std::size_t(window_.width));
    for (const Box& box : boxes_) {
        const BoxTables& tables = box.tables;
        if (py < tables.rows.begin || py >= tables.rows.end) continue;
        const int32_t row = py - tables.rows.begin;
        const Span columns = ColumnsAboveZero(tables, row);
        const int32_t count = columns.end - columns.begin;
        if (count <= 0) continue;
        uint8_t* out = weights + (tables.columns.begin + columns.begin - window_.x);
        BoxRow(tables, row, columns, scratch_.data());
        if (box.strength == 255) {
            RaiseRow(scratch_.data(), count, out);
        } else {
            RaiseScaledRow(scratch_.data(), count, box.scale, out);
        }
    }
}

Status BuildRegionWeight(std::span<const FaceBox> boxes, const RegionWindow& window, Raster* plane) {
    return BuildRegionWeight(boxes, {}, window, plane);
}

Status BuildRegionWeight(std::span<const FaceBox> boxes, std::span<const int32_t> strengths,
                         const RegionWindow& window, Raster* plane) {
    try {
        RegionRows rows(boxes, strengths, window);
        for (int32_t y = 0; y < plane->height; ++y) rows.Row(window.y + y, plane->data + std::size_t(y) * plane->stride);
    } catch (const std::bad_alloc&) {
        return StatusOutOfMemory;
    }
    return StatusOk;
}

}  // namespace faces
