/* The public header included after a Status macro, as <X11/Xlib.h> defines
   one: the header's own names keep working, the macro is given back after
   it, and the version, level and status helpers are there for C callers. */
#define Status int
#include "velumo.h"

#include <stdio.h>
#include <string.h>

#ifndef Status
#error "velumo.h must give back the caller's Status macro"
#endif
_Static_assert(LevelMin == 1 && LevelMax == 10, "levels 1..10");
_Static_assert(LevelDefaultSmooth == 8 && LevelDefaultWhiten == 5, "defaults 8 and 5");
_Static_assert(WhitenDefault == WhitenLogCurve, "the log curve by default");

static int VersionStringMatchesItsParts(void) {
    char parts[32];
    snprintf(parts, sizeof parts, "%d.%d.%d", VELUMO_VERSION_MAJOR, VELUMO_VERSION_MINOR,
             VELUMO_VERSION_PATCH);
    if (strcmp(parts, VELUMO_VERSION_STRING) == 0) return 1;
    fprintf(stderr, "version string %s, parts %s\n", VELUMO_VERSION_STRING, parts);
    return 0;
}

/* Every status has a text of its own; codes outside the list share one. */
static int EveryStatusHasItsOwnText(void) {
    static const int codes[] = {StatusOk,       StatusOutOfMemory, StatusNullArgument,
                                StatusOutOfRange, StatusMismatch,  StatusUnsupported};
    enum { kCodes = sizeof codes / sizeof codes[0] };
    const char *unknown = StatusText(2);
    if (strcmp(unknown, StatusText(-1)) != 0) return 0;
    for (int i = 0; i < kCodes; ++i) {
        const char *text = StatusText(codes[i]);
        if (text[0] == '\0' || strcmp(text, unknown) == 0) return 0;
        for (int j = 0; j < i; ++j) {
            if (strcmp(text, StatusText(codes[j])) == 0) return 0;
        }
    }
    return 1;
}

int main(void) {
    unsigned char pixels[3 * 4] = {0};
    Raster picture = {2, 2, 6, 3, DepthU8, pixels, 0};
    /* The caller's Status (int here) holds what the function returns. */
    const Status refused = Velumo(&picture, &picture, LevelMax + 1, WhitenDefault,
                                  LevelDefaultWhiten);
    if (refused != StatusOutOfRange) {
        fprintf(stderr, "level %d: %s\n", LevelMax + 1, StatusText(refused));
        return 1;
    }
    if (!VersionStringMatchesItsParts()) return 1;
    if (!EveryStatusHasItsOwnText()) {
        fputs("status texts are not distinct\n", stderr);
        return 1;
    }
    return 0;
}
