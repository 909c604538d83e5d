/* The public header included after <X11/Xlib.h>, which defines Status as a
   macro: both compile together, and Xlib's Status holds the result. */
#include <X11/Xlib.h>

#include "velumo.h"

#include <stdio.h>

int main(void) {
    unsigned char pixels[3 * 4] = {0};
    Raster picture = {2, 2, 6, 3, DepthU8, pixels, 0};
    const Status status = Velumo(&picture, 0, LevelDefaultSmooth, WhitenDefault,
                                 LevelDefaultWhiten);
    if (status != StatusNullArgument) {
        fprintf(stderr, "no destination: %s\n", StatusText(status));
        return 1;
    }
    return 0;
}
