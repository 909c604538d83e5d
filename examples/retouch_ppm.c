/* Retouches a binary PPM picture (P6, maxval 255) with Velumo and writes the
   result as a binary PPM:

       retouch_ppm INPUT.ppm OUTPUT.ppm [SMOOTH [WHITEN [log|balance]]]

   Levels run from LevelMin to LevelMax; the defaults are the library's. */
#include <velumo.h>

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Larger pictures are refused rather than allocated: 2^28 pixels. */
#define MAX_PIXELS (1L << 28)

/* Reads one header number, skipping white space and # comments. */
static long ReadHeaderNumber(FILE *file) {
    int c = fgetc(file);
    while (c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        if (c == '#') {
            while (c != '\n' && c != EOF) c = fgetc(file);
        }
        c = fgetc(file);
    }
    long value = 0;
    if (c < '0' || c > '9') return -1;
    for (; c >= '0' && c <= '9'; c = fgetc(file)) {
        if (value > INT_MAX / 10) return -1;
        value = value * 10 + (c - '0');
    }
    /* Exactly one white-space byte ends the number (the last one before the
       pixels); anything else is not a PPM header. */
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' ? value : -1;
}

/* Reads the picture into *pixels as B, G, R rows without padding. */
static const char *ReadPpm(const char *path, long *width, long *height, uint8_t **pixels) {
    FILE *file = fopen(path, "rb");
    if (file == NULL) return strerror(errno);
    const char *problem = NULL;
    char magic[2];
    if (fread(magic, 1, 2, file) != 2 || magic[0] != 'P' || magic[1] != '6') {
        problem = "not a binary PPM (P6)";
    } else {
        *width = ReadHeaderNumber(file);
        *height = ReadHeaderNumber(file);
        const long maxval = ReadHeaderNumber(file);
        if (*width < 1 || *height < 1 || maxval != 255) {
            problem = "unsupported PPM header (needs a size and maxval 255)";
        } else if (*width > MAX_PIXELS / *height) {
            problem = "picture too large";
        }
    }
    if (problem == NULL) {
        const size_t bytes = (size_t)*width * (size_t)*height * 3;
        *pixels = malloc(bytes);
        if (*pixels == NULL) {
            problem = "out of memory";
        } else if (fread(*pixels, 1, bytes, file) != bytes) {
            problem = "picture data cut short";
        } else {
            /* PPM holds R, G, B; the library takes B, G, R. */
            for (size_t i = 0; i < bytes; i += 3) {
                const uint8_t red = (*pixels)[i];
                (*pixels)[i] = (*pixels)[i + 2];
                (*pixels)[i + 2] = red;
            }
        }
    }
    fclose(file);
    return problem;
}

static const char *WritePpm(const char *path, long width, long height, uint8_t *pixels) {
    const size_t bytes = (size_t)width * (size_t)height * 3;
    for (size_t i = 0; i < bytes; i += 3) {
        const uint8_t blue = pixels[i];
        pixels[i] = pixels[i + 2];
        pixels[i + 2] = blue;
    }
    FILE *file = fopen(path, "wb");
    if (file == NULL) return strerror(errno);
    const int written = fprintf(file, "P6\n%ld %ld\n255\n", width, height) > 0 &&
                        fwrite(pixels, 1, bytes, file) == bytes;
    const int closed = fclose(file) == 0;
    return written && closed ? NULL : "could not write the result";
}

/* A level argument, or the default when absent; -1 when out of range. */
static int32_t LevelArgument(int argc, char **argv, int index, int32_t fallback) {
    if (index >= argc) return fallback;
    char *end = NULL;
    const long level = strtol(argv[index], &end, 10);
    return *end == '\0' && level >= LevelMin && level <= LevelMax ? (int32_t)level : -1;
}

int main(int argc, char **argv) {
    const int32_t smooth = LevelArgument(argc, argv, 3, LevelDefaultSmooth);
    const int32_t whiten = LevelArgument(argc, argv, 4, LevelDefaultWhiten);
    int32_t method = WhitenDefault;
    if (argc > 5) method = strcmp(argv[5], "balance") == 0 ? WhitenColourBalance
                         : strcmp(argv[5], "log") == 0     ? WhitenLogCurve
                                                           : -1;
    if (argc < 3 || argc > 6 || smooth < 0 || whiten < 0 || method < 0) {
        fprintf(stderr, "usage: %s INPUT.ppm OUTPUT.ppm [SMOOTH [WHITEN [log|balance]]]\n"
                        "levels %d..%d (defaults %d and %d); Velumo %s\n",
                argv[0], LevelMin, LevelMax, LevelDefaultSmooth, LevelDefaultWhiten,
                VELUMO_VERSION_STRING);
        return 2;
    }

    long width = 0, height = 0;
    uint8_t *pixels = NULL;
    const char *subject = argv[1];
    const char *problem = ReadPpm(argv[1], &width, &height, &pixels);
    if (problem == NULL) {
        /* The result goes back into the same buffer: the library works from
           a copy of the source when the two overlap. */
        Raster picture = {(int32_t)width, (int32_t)height, (int32_t)(width * 3), 3, DepthU8,
                          pixels, 0};
        const Status status = Velumo(&picture, &picture, smooth, method, whiten);
        if (status != StatusOk) {
            problem = StatusText(status);
        } else {
            subject = argv[2];
            problem = WritePpm(argv[2], width, height, pixels);
        }
    }
    free(pixels);
    if (problem != NULL) {
        fprintf(stderr, "%s: %s\n", subject, problem);
        return 1;
    }
    return 0;
}
