// The layout table that every shell builds its controls from.
#include "window_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace tessivane {
namespace {

// Touching edges do not count: a control from 0 to 10 and one starting at 10 do not overlap, since
// 10 < 10 is false.
bool Overlap(const ControlLayout& a, const ControlLayout& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

// Marks the controls that the placement test leaves out: a picture box is shown inside a frame, so
// the ban on overlaps cannot apply to it.
bool InFrame(ControlKind kind) { return kind == ControlKind::PictureBox; }

// Control(id) finds each control by its place in the table.
TEST(WindowLayout, ControlsAreListedInTheOrderOfTheirIds) {
    // A control added to the table out of step with its id would make lookups return a neighbour.
    for (size_t i = 0; i < kControls.size(); ++i) {
        EXPECT_EQ(static_cast<size_t>(kControls[i].id), i);
    }
}

TEST(WindowLayout, ControlsLieInsideTheClientAreaWithoutOverlapping) {
    for (const ControlLayout& control : kControls) {
        if (InFrame(control.kind)) continue;
        EXPECT_GE(control.left, 0);
        EXPECT_GE(control.top, 0);
        EXPECT_LE(control.left + control.width, kClientWidth);
        EXPECT_LE(control.top + control.height, kClientHeight);
        for (const ControlLayout& other : kControls) {
            // Compares addresses, so that a control is not tested against itself.
            if (&other == &control || InFrame(other.kind)) continue;
            EXPECT_FALSE(Overlap(control, other))
                << static_cast<size_t>(control.id) << " and " << static_cast<size_t>(other.id);
        }
    }
}

TEST(WindowLayout, LevelLabelsStartWithTheirBarsValues) {
    // The label's text and the bar's value are separate table entries, so a new start value has to
    // be entered in both.
    EXPECT_EQ(Control(kLabels[kSmoothLevelLabel]).text,
              std::to_string(Control(ControlId::DeNoise).value));
    EXPECT_EQ(Control(kLabels[kWhitenLevelLabel]).text,
              std::to_string(Control(ControlId::Whiten).value));
    for (const ControlId bar : {ControlId::DeNoise, ControlId::Whiten}) {
        EXPECT_EQ(Control(bar).minimum, 1);
        EXPECT_EQ(Control(bar).maximum, 10);
    }
}

TEST(WindowLayout, ExactlyOneMethodStartsSelected) {
    // With values of 0 and 1, a sum of 1 rules out both none and two selected.
    EXPECT_EQ(Control(ControlId::WhitenMethod0).value + Control(ControlId::WhitenMethod1).value, 1);
}

// A fitted preview of 600 x 600 must fit into either frame.
TEST(WindowLayout, PreviewAreaFitsTheFrames) {
    for (const ControlId frame : {ControlId::PicSrcFrame, ControlId::PicDstFrame}) {
        EXPECT_LE(kPreviewSide, Control(frame).width);
        EXPECT_LE(kPreviewSide, Control(frame).height);
        // Both frames share one pair of constants, so resizing a single frame in the table fails
        // here.
        EXPECT_EQ(Control(frame).width, kFrameWidth);
        EXPECT_EQ(Control(frame).height, kFrameHeight);
    }
}

}  // namespace
}  // namespace tessivane
