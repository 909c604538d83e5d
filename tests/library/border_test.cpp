// Border index tables: which image column or row stands in for every window
// position, in replicate and mirror mode.
#include "operations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Copies the entries in one block and ignores the stride. That holds for these tables because they
// are a single row, or a single column whose stride is one entry.
std::vector<int32_t> EntriesOf(const Raster& table) {
    std::vector<int32_t> entries(static_cast<std::size_t>(table.width) * table.height);
    std::memcpy(entries.data(), table.data, entries.size() * sizeof(int32_t));
    return entries;
}

// Both tables of one call, released however the call ended.
struct BorderTables {
    Raster* columns = nullptr;
    Raster* rows = nullptr;
    ~BorderTables() {
        velumo::DestroyRaster(&columns);
        velumo::DestroyRaster(&rows);
    }
};

// `before` and `after` are the margins on either side of the extent, so entries holds before +
// extent + after values. Any mirror value other than 0 turns mirroring on, hence the -7 and the 2
// among the cases.
struct TableCase {
    int32_t extent, before, after, mirror;
    std::vector<int32_t> entries;
};

// Builds the same rule along both axes and expects the same entries.
TEST(BuildBorderIndex, MapsEveryPositionByTheEdgeRule) {
    // Replicate repeats the edge index. Mirror counts the distance from the edge modulo the
    // extent, which matters once a margin is wider than the image: with extent 3, distances 1 to 6
    // to the left give 1, 2, 0, 1, 2, 0, and to the right, counted back from index 2, they give 1,
    // 0, 2, 1, 0, 2.
    const TableCase cases[] = {
        {5, 3, 3, 0, {0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4}},
        {5, 3, 3, 1, {3, 2, 1, 0, 1, 2, 3, 4, 3, 2, 1}},
        {3, 6, 6, 0, {0, 0, 0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2, 2, 2}},
        {3, 6, 6, 1, {0, 2, 1, 0, 2, 1, 0, 1, 2, 1, 0, 2, 1, 0, 2}},
        {2, 4, 4, 0, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},
        {2, 4, 4, -7, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
        {1, 3, 3, 0, {0, 0, 0, 0, 0, 0, 0}},
        {1, 3, 3, 1, {0, 0, 0, 0, 0, 0, 0}},
        {4, 0, 0, 0, {0, 1, 2, 3}},
        {4, 0, 0, 1, {0, 1, 2, 3}},
        {5, 1, 3, 0, {0, 0, 1, 2, 3, 4, 4, 4, 4}},
        {5, 1, 3, 2, {1, 0, 1, 2, 3, 4, 3, 2, 1}},
        {4, 2, 0, 1, {2, 1, 0, 1, 2, 3}},
    };
    for (const TableCase& c : cases) {
        // Declared inside the loop, so each round frees its own tables, also when an ASSERT leaves
        // the test early.
        BorderTables tables;
        ASSERT_EQ(velumo::BuildBorderIndex(c.extent, c.extent, c.before, c.after, c.before, c.after,
                                           c.mirror, &tables.columns, &tables.rows),
                  StatusOk);
        const int32_t length = c.before + c.extent + c.after;
        SCOPED_TRACE(testing::Message() << "extent " << c.extent << ", margins " << c.before
                                        << " and " << c.after << ", mirror " << c.mirror);
        ASSERT_NE(tables.columns, nullptr);
        ASSERT_NE(tables.rows, nullptr);
        EXPECT_EQ(EntriesOf(*tables.columns), c.entries);
        EXPECT_EQ(EntriesOf(*tables.rows), c.entries);
        const Raster& columns = *tables.columns;
        const Raster& rows = *tables.rows;
        EXPECT_EQ(columns.width, length);
        EXPECT_EQ(columns.height, 1);
        EXPECT_EQ(columns.stride, 4 * length);
        EXPECT_EQ(rows.width, 1);
        EXPECT_EQ(rows.height, length);
        EXPECT_EQ(rows.stride, 4);
        for (const Raster* table : {&columns, &rows}) {
            EXPECT_EQ(table->channels, 1);
            EXPECT_EQ(table->depth, DepthI32);
            EXPECT_EQ(table->reserved, 0);
        }
    }
}

// Each table follows its own extent and its own margins.
TEST(BuildBorderIndex, ColumnsAndRowsAreIndependent) {
    BorderTables tables;
    // Three columns with margins 0 and 1 give 4 entries; two rows with margins 2 and 3 give 7.
    ASSERT_EQ(velumo::BuildBorderIndex(3, 2, 0, 1, 2, 3, 0, &tables.columns, &tables.rows),
              StatusOk);
    EXPECT_EQ(EntriesOf(*tables.columns), (std::vector<int32_t>{0, 1, 2, 2}));
    EXPECT_EQ(EntriesOf(*tables.rows), (std::vector<int32_t>{0, 0, 0, 1, 1, 1, 1}));
}

TEST(BuildBorderIndex, NegativeMarginOrNoColumnsLeavesBothOutputs) {
    struct Case {
        int32_t width, height, left, right, top, bottom;
    };
    // The last case shows that margins do not rescue a negative width: -3 + 1 + 1 is still below
    // one column.
    const Case cases[] = {
        {4, 4, -1, 0, 0, 0}, {4, 4, 0, -1, 0, 0}, {4, 4, 0, 0, -1, 0},
        {4, 4, 0, 0, 0, -1}, {0, 4, 0, 0, 0, 0},  {-3, 4, 1, 1, 0, 0},
    };
    // Their addresses stand in the outputs before the call, so both a new table and a pointer
    // reset to null would be noticed. They live on the stack and must not reach DestroyRaster.
    Raster columnsMarker{}, rowsMarker{};
    for (const Case& c : cases) {
        Raster* columns = &columnsMarker;
        Raster* rows = &rowsMarker;
        EXPECT_EQ(velumo::BuildBorderIndex(c.width, c.height, c.left, c.right, c.top, c.bottom, 0,
                                           &columns, &rows),
                  StatusOutOfRange)
            << c.width << " x " << c.height << ", margins " << c.left << " " << c.right << " "
            << c.top << " " << c.bottom;
        EXPECT_EQ(columns, &columnsMarker);
        EXPECT_EQ(rows, &rowsMarker);
    }
}

TEST(BuildBorderIndex, NoRowsKeepsTheFinishedColumnTable) {
    struct Case {
        int32_t height, bottom;  // together with no top margin, fewer than one row
    };
    // Height plus bottom margin comes to 0, -1 and 0.
    for (const Case& c : {Case{0, 0}, Case{-2, 1}, Case{-5, 5}}) {
        Raster rowsMarker{};
        Raster* columns = nullptr;
        Raster* rows = &rowsMarker;
        EXPECT_EQ(velumo::BuildBorderIndex(3, c.height, 1, 1, 0, c.bottom, 1, &columns, &rows),
                  StatusOutOfRange);
        // The column table is handed over even though the call fails, so a caller has to release
        // it after this error too.
        ASSERT_NE(columns, nullptr);
        EXPECT_EQ(EntriesOf(*columns), (std::vector<int32_t>{1, 0, 1, 2, 1}));
        EXPECT_EQ(rows, &rowsMarker);
        velumo::DestroyRaster(&columns);
    }
}

}  // namespace
