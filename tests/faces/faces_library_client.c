/* libVelumoFaces as a C host sees it: the sample portrait's face found,
   Velumo()'s bytes at its centre and the input's far from it, and the
   refusals of bad arguments. */
#include "velumo_faces.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void expect(int condition, const char *what) {
    if (!condition) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

static uint32_t read_u32(const uint8_t *bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

/* An uncompressed 24-bit BMP with bottom-up rows, turned top-down. */
static uint8_t *read_bmp(const char *path, Raster *picture) {
    FILE *file = fopen(path, "rb");
    if (!file) return NULL;
    static uint8_t header[54];
    uint8_t *pixels = NULL;
    if (fread(header, 1, sizeof header, file) == sizeof header) {
        const int32_t width = (int32_t)read_u32(header + 18), height = (int32_t)read_u32(header + 22);
        const int32_t stride = (width * 3 + 3) / 4 * 4;
        pixels = malloc((size_t)stride * height);
        fseek(file, (long)read_u32(header + 10), SEEK_SET);
        for (int32_t y = height - 1; pixels && y >= 0; --y) {
            if (fread(pixels + (size_t)y * stride, 1, (size_t)stride, file) != (size_t)stride) {
                free(pixels);
                pixels = NULL;
            }
        }
        *picture = (Raster){width, height, stride, 3, DepthU8, pixels, 0};
    }
    fclose(file);
    return pixels;
}

static const uint8_t *pixel(const Raster *r, int32_t x, int32_t y) {
    return r->data + (size_t)y * r->stride + (size_t)x * 3;
}

int main(void) {
    Raster source;
    uint8_t *input = read_bmp(VELUMO_SAMPLE_PORTRAIT, &source);
    if (!input) {
        fprintf(stderr, "cannot read %s\n", VELUMO_SAMPLE_PORTRAIT);
        return 1;
    }
    const size_t bytes = (size_t)source.stride * source.height;
    Raster faces = source, plain = source;
    faces.data = malloc(bytes);
    plain.data = malloc(bytes);

    VelumoFaceBox boxes[4];
    int32_t found = -1;
    expect(VelumoFindFaces(&source, 0, boxes, 4, &found) == StatusOk, "finding faces succeeds");
    expect(found == 1, "the portrait holds one face");
    expect(VelumoRetouchFaces(&source, &faces, 8, 0, 5, boxes, found) == StatusOk, "the face-aware retouch succeeds");
    expect(Velumo(&source, &plain, 8, 0, 5) == StatusOk, "the default retouch succeeds");
    const int32_t cx = boxes[0].x + boxes[0].width / 2, cy = boxes[0].y + boxes[0].height / 2;
    expect(memcmp(pixel(&faces, cx, cy), pixel(&plain, cx, cy), 3) == 0, "the face's centre is Velumo's");
    expect(memcmp(pixel(&plain, cx, cy), pixel(&source, cx, cy), 3) != 0, "Velumo changed the face's centre");
    expect(memcmp(pixel(&faces, 5, 5), pixel(&source, 5, 5), 3) == 0, "a corner keeps the input");

    int32_t counted = -1;
    expect(VelumoFindFaces(&source, 0, NULL, 0, &counted) == StatusOk && counted == 1, "counting without boxes");
    expect(VelumoFindFaces(&source, 0, boxes, 4, NULL) == StatusNullArgument, "no count");
    expect(VelumoFindFaces(&source, 0, NULL, 1, &found) == StatusNullArgument, "no boxes for a capacity");
    expect(VelumoFindFaces(&source, 79, boxes, 4, &found) == StatusOutOfRange, "long side too small");
    expect(VelumoFindFaces(&source, 0, boxes, -1, &found) == StatusOutOfRange, "negative capacity");
    const VelumoFaceBox outside = {900, 0, 10, 10};
    expect(VelumoRetouchFaces(&source, &faces, 8, 0, 5, &outside, 1) == StatusOutOfRange, "a box outside");
    expect(VelumoRetouchFaces(&source, &faces, 8, 0, 5, boxes, VelumoFacesMax + 1) == StatusOutOfRange,
           "too many boxes");
    expect(VelumoRetouchFaces(&source, &faces, 8, 0, 5, NULL, 1) == StatusNullArgument, "no boxes for a count");
    expect(VelumoRetouchFaces(&source, &faces, 0, 0, 5, boxes, 1) == StatusOutOfRange, "level 0");
    expect(VelumoRetouchFaces(&source, &faces, 8, 0, 5, NULL, 0) == StatusOk &&
               memcmp(faces.data, source.data, bytes) == 0,
           "no boxes keep the input");

    free(input);
    free(faces.data);
    free(plain.data);
    return failures == 0 ? 0 : 1;
}
