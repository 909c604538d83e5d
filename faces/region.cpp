#include "faces/region.h"

#include <algorithm>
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

// One box's terms per column and per row of its reach.
struct BoxTables {
    Span columns{};
    Span rows{};
    std::vector<int32_t> faceColumn, neckColumn, faceRow, neckRow;
};

void FillTables(const FaceBox& box, const RegionWindow& window, BoxTables& tables) {
    tables.columns = ColumnsOf(box, window.x, window.x + window.width);
    tables.rows = RowsOf(box, window.y, window.y + window.height);
    tables.faceColumn.clear();
    tables.neckColumn.clear();
    tables.faceRow.clear();
    tables.neckRow.clear();
    for (int32_t px = tables.columns.begin; px < tables.columns.end; ++px) {
        const int64_t dx = DoubledOffset(px, box.x, box.width);
        tables.faceColumn.push_back(static_cast<int32_t>(std::min(kOne, FaceColumnTerm(dx, box.width))));
        tables.neckColumn.push_back(static_cast<int32_t>(NeckColumnWeight(dx, box.width)));
    }
    for (int32_t py = tables.rows.begin; py < tables.rows.end; ++py) {
        const int64_t dy = DoubledOffset(py, box.y, box.height);
        tables.faceRow.push_back(static_cast<int32_t>(std::min(kOne, FaceRowTerm(dy, box.height))));
        tables.neckRow.push_back(static_cast<int32_t>(NeckRowWeight(dy, box.height)));
    }
}

void RaiseRow(const BoxTables& tables, int32_t row, uint8_t* out) {
    const int32_t faceRow = tables.faceRow[row];
    const int32_t neckRow = tables.neckRow[row];
    const int32_t count = tables.columns.end - tables.columns.begin;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t face = static_cast<int32_t>(FaceWeight(tables.faceColumn[i] + faceRow));
        const int32_t neck = std::min(tables.neckColumn[i], neckRow);
        const int32_t weight = std::max(face, neck);
        if (weight > out[i]) out[i] = static_cast<uint8_t>(weight);
    }
}

void RaiseByBox(const BoxTables& tables, const RegionWindow& window, Raster* plane) {
    for (int32_t py = tables.rows.begin; py < tables.rows.end; ++py) {
        uint8_t* row = plane->data + std::size_t(py - window.y) * plane->stride + (tables.columns.begin - window.x);
        RaiseRow(tables, py - tables.rows.begin, row);
    }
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

Status BuildRegionWeight(std::span<const FaceBox> boxes, const RegionWindow& window, Raster* plane) {
    for (int32_t y = 0; y < plane->height; ++y) {
        std::memset(plane->data + std::size_t(y) * plane->stride, 0, std::size_t(plane->width));
    }
    try {
        BoxTables tables;
        for (const FaceBox& box : boxes) {
            FillTables(box, window, tables);
            RaiseByBox(tables, window, plane);
        }
    } catch (const std::bad_alloc&) {
        return StatusOutOfMemory;
    }
    return StatusOk;
}

}  // namespace faces
