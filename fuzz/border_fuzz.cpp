// BuildBorderIndex with fuzzed extents, margins and edge modes, and with a
// chosen allocation failing: the checks in their order, outputs that are
// untouched, null or complete exactly as the calling contract says, and
// every entry as the edge rule gives it, worked out step by step.
#include "allocation_script.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "operations.h"
#include "raster_rules.h"

#include <limits>

using namespace velumo;

namespace {

constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
// Small enough that the step-by-step mirror rule below stays cheap.
constexpr std::size_t kTableCap = std::size_t{1} << 20;

// The edge rule as it reads: replicate takes the nearest edge; mirror starts
// from the reflected position and steps by the extent until it lands inside.
int32_t EdgeRule(int64_t position, int64_t extent, bool mirror) {
    if (position >= 0 && position < extent) return static_cast<int32_t>(position);
    if (!mirror) return position < 0 ? 0 : static_cast<int32_t>(extent - 1);
    int64_t value = position < 0 ? -position : 2 * extent - 2 - position;
    while (value >= extent) value -= extent;
    while (value < 0) value += extent;
    return static_cast<int32_t>(value);
}

void RequireTable(const Raster& table, const BorderSide& side, bool isColumn, bool mirror) {
    const auto length = static_cast<int32_t>(side.Length());
    Require(table.width == (isColumn ? length : 1) && table.height == (isColumn ? 1 : length) &&
                table.stride == (isColumn ? 4 * length : 4) && table.channels == 1 &&
                table.depth == DepthI32 && table.reserved == 0,
            "BuildBorderIndex: table fields");
    const auto* entries = reinterpret_cast<const int32_t*>(table.data);
    for (int32_t j = 0; j < length; ++j) {
        Require(entries[j] == EdgeRule(int64_t{j} - side.before, side.extent, mirror),
                "BuildBorderIndex: entry differs from the edge rule");
    }
}

int32_t DrawExtent(FuzzInput& input) {
    return input.DrawParameter(1, 300, {0, -1, kInt32Min, kInt32Max, 300000, 1 << 26});
}

int32_t DrawMargin(FuzzInput& input) {
    return input.DrawParameter(0, 300, {-1, kInt32Min, kInt32Max, 300000, 1 << 26, 33554431});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const int32_t width = DrawExtent(input);
    const int32_t height = DrawExtent(input);
    const BorderSide columns{width, DrawMargin(input), DrawMargin(input)};
    const BorderSide rows{height, DrawMargin(input), DrawMargin(input)};
    const int32_t mirror = input.DrawParameter(0, 1, {-1, 7, kInt32Min});
    const int32_t failAt = input.DrawParameter(0, 0, {1, 2, 3, 4});

    Raster untouched{};
    Raster* columnTable = &untouched;
    Raster* rowTable = &untouched;
    AllocationScript memory(failAt, kTableCap);
    const Status status = BuildBorderIndex(width, height, columns.before, columns.after,
                                           rows.before, rows.after, mirror, &columnTable,
                                           &rowTable);
    const bool refused = memory.Refused();
    const bool negative = columns.before < 0 || columns.after < 0 || rows.before < 0 || rows.after < 0;
    const Status columnRange = negative ? StatusOutOfRange : ExpectedBorderTable(columns, true);
    if (columnRange != StatusOk) {
        RequireStatus(status, columnRange, "BuildBorderIndex (column side)");
        Require(columnTable == &untouched && rowTable == &untouched,
                "BuildBorderIndex: output changed on a range error");
        return 0;
    }
    if (columnTable == nullptr) {
        Require(refused && status == StatusOutOfMemory && rowTable == &untouched,
                "BuildBorderIndex: column table missing");
        return 0;
    }
    RequireTable(*columnTable, columns, true, mirror != 0);
    const Status rowRange = ExpectedBorderTable(rows, false);
    if (rowRange != StatusOk) {
        RequireStatus(status, rowRange, "BuildBorderIndex (row side)");
        Require(rowTable == &untouched, "BuildBorderIndex: row output changed on a range error");
    } else if (refused) {
        RequireStatus(status, StatusOutOfMemory, "BuildBorderIndex (row side)");
        Require(rowTable == nullptr, "BuildBorderIndex: row output not null after exhausted memory");
    } else {
        RequireStatus(status, StatusOk, "BuildBorderIndex");
        RequireTable(*rowTable, rows, false, mirror != 0);
        DestroyRaster(&rowTable);
    }
    DestroyRaster(&columnTable);
    return 0;
}
