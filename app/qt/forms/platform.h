// The few services of the windowing system that the program asks for outside
// its controls: screen metrics, the modal message boxes and the yield.
#pragma once

#include <cstdint>

class QString;
class QWidget;

namespace forms {

// Twips (1/1440 inch) per screen pixel along x and along y: 15 at 96 dots per
// inch. 15 when there is no screen to ask.
float TwipsPerPixelX();
float TwipsPerPixelY();

// Converts a HIMETRIC (0.01 mm) length to screen pixels at twipsPerPixel:
// value x 1440 in 32-bit integers, divided by 2540 and by twipsPerPixel in
// double precision, rounded to nearest with ties to even. Throws
// std::overflow_error when a step leaves the 32-bit signed range.
int32_t HimetricToPixels(int32_t value, float twipsPerPixel);

// A modal box with the critical-stop icon and one OK button, titled with the
// application's name.
void ShowCriticalMessage(QWidget* owner, const QString& text);

// A modal question with Yes and No buttons; true for Yes.
bool AskYesNo(QWidget* owner, const QString& text);

// Runs the events already queued, then returns.
void DoEvents();

}  // namespace forms
