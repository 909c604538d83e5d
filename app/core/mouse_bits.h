// The button and shift states that picture boxes report with their mouse
// events, as bits.
#pragma once

namespace tessivane {

enum MouseButtonBits { LeftButton = 1, RightButton = 2, MiddleButton = 4 };
enum ShiftBits { ShiftMask = 1, CtrlMask = 2, AltMask = 4 };

}  // namespace tessivane
