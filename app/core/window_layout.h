// The window's fixed layout, shared by every shell: the client size, the
// controls with their kinds, places, texts and ranges, and the sizes that
// the views are computed from. Coordinates are pixels of the client area;
// the two pictures are placed inside their frames. Texts are UTF-8.
#pragma once

#include "velumo.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessivane {

inline constexpr int32_t kClientWidth = 1537;
inline constexpr int32_t kClientHeight = 712;
// The caption until the first processing pass replaces it.
inline constexpr std::string_view kDesignCaption = "Tessivane";
// The side of the square area into which the fitted preview draws.
inline constexpr int32_t kPreviewSide = 600;
// Inner size of either picture frame.
inline constexpr int32_t kFrameWidth = 750;
inline constexpr int32_t kFrameHeight = 650;

enum class ControlKind { PictureFrame, PictureBox, CommandButton, CheckBox, Label, ScrollBar, OptionButton };

// The controls, in the order of kControls.
enum class ControlId : size_t {
    PicSrcFrame,
    PicSrc,
    PicDstFrame,
    PicDst,
    CmdOpen,
    CmdSave,
    ChkPreview,
    LblInfo0,
    DeNoise,
    LblInfo1,
    LblInfo2,
    Whiten,
    LblInfo3,
    LblInfo4,
    WhitenMethod0,
    WhitenMethod1,
};

struct ControlLayout {
    ControlId id;
    ControlKind kind;
    int32_t left;
    int32_t top;
    // A label's size is that of its text in the layout's 12-pixel font; a
    // shell may size labels to their text instead.
    int32_t width;
    int32_t height;
    std::string_view text;
    // Scroll bars: the range and the initial value. Check and option
    // buttons: 1 when initially selected, else 0.
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t value = 0;
};

// The font height, in pixels, that the label sizes were made for (four
// Chinese characters in 48 pixels).
inline constexpr int32_t kFontPixels = 12;

// The library's level range and defaults.
inline constexpr int32_t kLevelMinimum = LevelMin;
inline constexpr int32_t kLevelMaximum = LevelMax;
inline constexpr int32_t kInitialSmoothLevel = LevelDefaultSmooth;
inline constexpr int32_t kInitialWhitenLevel = LevelDefaultWhiten;

inline constexpr std::array<ControlLayout, 16> kControls{{
    {ControlId::PicSrcFrame, ControlKind::PictureFrame, 8, 8, kFrameWidth, kFrameHeight, {}},
    {ControlId::PicSrc, ControlKind::PictureBox, -28, 16, 800, 533, {}},
    {ControlId::PicDstFrame, ControlKind::PictureFrame, 772, 8, kFrameWidth, kFrameHeight, {}},
    {ControlId::PicDst, ControlKind::PictureBox, 52, 0, 800, 533, {}},
    {ControlId::CmdOpen, ControlKind::CommandButton, 12, 670, 67, 25, "选择图像"},
    {ControlId::CmdSave, ControlKind::CommandButton, 80, 670, 65, 25, "保存图像"},
    {ControlId::ChkPreview, ControlKind::CheckBox, 230, 672, 83, 23, " 完整预览", 0, 1, 0},
    {ControlId::LblInfo0, ControlKind::Label, 322, 676, 48, 12, "磨皮程度"},
    {ControlId::DeNoise, ControlKind::ScrollBar, 380, 672, 249, 25, {}, kLevelMinimum,
     kLevelMaximum, kInitialSmoothLevel},
    {ControlId::LblInfo1, ControlKind::Label, 636, 680, 6, 12, "8"},
    {ControlId::LblInfo2, ControlKind::Label, 668, 680, 48, 12, "美白程度"},
    {ControlId::Whiten, ControlKind::ScrollBar, 730, 672, 249, 25, {}, kLevelMinimum,
     kLevelMaximum, kInitialWhitenLevel},
    {ControlId::LblInfo3, ControlKind::Label, 986, 678, 6, 12, "5"},
    {ControlId::LblInfo4, ControlKind::Label, 1032, 678, 60, 12, "美白方式："},
    {ControlId::WhitenMethod0, ControlKind::OptionButton, 1118, 674, 99, 25, "基于log曲线", 0, 1, 1},
    {ControlId::WhitenMethod1, ControlKind::OptionButton, 1244, 674, 99, 25, "基于色彩平衡", 0, 1, 0},
}};

constexpr const ControlLayout& Control(ControlId id) { return kControls[static_cast<size_t>(id)]; }

// The five labels by their index in the label group.
inline constexpr std::array<ControlId, 5> kLabels{ControlId::LblInfo0, ControlId::LblInfo1,
                                                  ControlId::LblInfo2, ControlId::LblInfo3,
                                                  ControlId::LblInfo4};
// The labels that show the smoothing and the whitening level.
inline constexpr int kSmoothLevelLabel = 1;
inline constexpr int kWhitenLevelLabel = 3;

}  // namespace tessivane
