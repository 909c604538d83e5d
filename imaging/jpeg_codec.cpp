// JPEG through the libjpeg interface of libjpeg-turbo, which decodes to and
// encodes from blue-green-red rows directly.
#include "imaging/codecs.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>

namespace imaging {

namespace {

// Errors jump back to the call that started the work; warnings are kept
// to tell a cut file from one that only lacks its end marker.
struct Failure {
    // Has to stay first: FailureOf casts the codec's err pointer, which points here, back to the
    // whole Failure.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    std::string reason;
    // What a failure is called, before the codec's own message.
    const char* what = kDamaged;
    bool dataRanOut = false;
    bool tooManyScans = false;
};

Failure& FailureOf(j_common_ptr codec) { return *reinterpret_cast<Failure*>(codec->err); }

// Takes the place of libjpeg's error_exit, which must not return to the library. It puts the
// reason into words, then jumps to the setjmp in DecodeRows or EncodeRows, whichever is running.
void Fail(j_common_ptr codec) {
    Failure& failure = FailureOf(codec);
    // Asked first, because CountScans calls Fail itself without setting a msg_code.
    if (failure.tooManyScans) {
        failure.reason = "the JPEG has more than " + std::to_string(kMaxJpegScans) + " scans";
    } else if (codec->err->msg_code == JERR_OUT_OF_MEMORY) {
        failure.reason = kNotEnoughMemory;
    } else {
        char text[JMSG_LENGTH_MAX];
        (*codec->err->format_message)(codec, text);
        failure.reason = std::string(failure.what) + " (" + text + ")";
    }
    std::longjmp(failure.jump, 1);
}

// Warnings come with level -1, trace messages with 0 or more. A file that lacks nothing but its
// end marker raises another code, JWRN_JPEG_EOF, and leaves the flag unset.
void Note(j_common_ptr codec, int level) {
    // The decoder meets the end of the data in the middle of a scan: what
    // follows is made up.
    if (level < 0 && codec->err->msg_code == JWRN_HIT_MARKER) FailureOf(codec).dataRanOut = true;
}

void Silent(j_common_ptr) {}

// libjpeg calls this progress hook repeatedly while it works through the scans, so the decode
// stops midway: with a limit of 100, scan 101 ends it.
void CountScans(j_common_ptr codec) {
    auto* decoder = reinterpret_cast<j_decompress_ptr>(codec);
    if (decoder->input_scan_number > kMaxJpegScans) {
        FailureOf(codec).tooManyScans = true;
        Fail(codec);
    }
}

// Must run before the codec is created, since creation can already report errors. jpeg_std_error
// fills in every handler, so the replacements come after it.
void InstallFailure(Failure& failure, j_common_ptr codec) {
    codec->err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = Fail;
    failure.manager.emit_message = Note;
    failure.manager.output_message = Silent;
}

// A progressive picture is whole when every coefficient of every component
// has received its last refinement.
bool ProgressiveComplete(const jpeg_decompress_struct& decoder) {
    if (!decoder.progressive_mode || decoder.coef_bits == nullptr) return true;
    for (int component = 0; component < decoder.num_components; ++component) {
        for (int k = 0; k < DCTSIZE2; ++k) {
            // An entry is -1 while its coefficient has not been sent, else the number of low bits
            // still missing. A coefficient first sent without its lowest bit stands at 1 until a
            // refinement scan brings it to 0.
            if (decoder.coef_bits[component][k] != 0) return false;
        }
    }
    return true;
}

// Adobe's CMYK JPEGs store their inks inverted.
void CmykRowToBgr(const uint8_t* cmyk, int width, uint8_t* bgr) {
    // Inverted, 255 means no ink, so each colour is its ink value scaled by black. Inks of 255,
    // 128, 0 with K at 255 give red 255, green 128, blue 0; with K at 51 green falls to 128 * 51 /
    // 255 = 25.
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const int k = cmyk[3];
        bgr[0] = static_cast<uint8_t>(cmyk[2] * k / 255);
        bgr[1] = static_cast<uint8_t>(cmyk[1] * k / 255);
        bgr[2] = static_cast<uint8_t>(cmyk[0] * k / 255);
    }
}

void ReadProfileAndResolution(j_decompress_ptr decoder, Metadata& metadata) {
    JOCTET* profile = nullptr;
    unsigned int length = 0;
    // Joins the profile from the APP2 markers, which DecodeRows has to ask for before it reads the
    // header. The library allocates the result with malloc, so it is copied and then freed here.
    if (jpeg_read_icc_profile(decoder, &profile, &length) && profile != nullptr) {
        metadata.iccProfile.assign(profile, profile + length);
    }
    std::free(profile);
    // Unit 0 gives a pixel aspect ratio and no size. Unit 2 counts dots per centimetre: 118
    // becomes 118 * 2.54 = 299.72 per inch.
    if (decoder->saw_JFIF_marker && decoder->density_unit != 0) {
        const double perInch = decoder->density_unit == 2 ? 2.54 : 1.0;
        metadata.resolution = PlausibleResolution(decoder->X_density * perInch, decoder->Y_density * perInch);
    }
}

// The part of the decode that may jump back: plain data only on its frame.
bool DecodeRows(jpeg_decompress_struct& decoder, Failure& failure, std::span<const uint8_t> file,
                Picture& picture, DecodeBuffers buffers) {
    if (setjmp(failure.jump) != 0) return false;
    jpeg_mem_src(&decoder, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&decoder, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&decoder, TRUE);
    // The header alone gives the size, so an oversized picture is refused before memory for its
    // pixels is taken.
    if (!WithinPictureLimits(decoder.image_width, decoder.image_height)) {
        failure.reason = kTooLarge;
        return false;
    }
    ReadProfileAndResolution(&decoder, picture.metadata);
    const bool cmyk = decoder.jpeg_color_space == JCS_CMYK || decoder.jpeg_color_space == JCS_YCCK;
    // Has to be set between reading the header and starting the decompression. The library turns
    // YCCK into CMYK but not CMYK into BGR, which is left to CmykRowToBgr.
    decoder.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&decoder);
    if (!Allocate(picture, buffers.pixels, static_cast<int>(decoder.output_width),
                  static_cast<int>(decoder.output_height))) {
        failure.reason = kNotEnoughMemory;
        return false;
    }
    uint8_t* cmykRow = cmyk ? buffers.scratch.Reserve(std::size_t{4} * decoder.output_width) : nullptr;
    if (cmyk && cmykRow == nullptr) {
        failure.reason = kNotEnoughMemory;
        return false;
    }
    while (decoder.output_scanline < decoder.output_height) {
        const int y = static_cast<int>(decoder.output_scanline);
        JSAMPROW row = cmyk ? cmykRow : picture.Row(y);
        jpeg_read_scanlines(&decoder, &row, 1);
        if (cmyk) CmykRowToBgr(cmykRow, picture.width, picture.Row(y));
    }
    // Both checks are needed: dataRanOut catches a scan cut in the middle, ProgressiveComplete a
    // file that ends between two scans.
    if (failure.dataRanOut || !ProgressiveComplete(decoder)) {
        failure.reason = kIncomplete;
        return false;
    }
    // A file whose picture data is whole but that lacks its end marker is
    // read: the end of the data stands in for the marker.
    jpeg_finish_decompress(&decoder);
    return true;
}

// Encoded bytes go straight into the caller's reusable vector.
struct VectorDestination {
    // Has to stay first, so that DestinationOf can cast the encoder's dest pointer back to the
    // whole struct.
    jpeg_destination_mgr manager;
    std::vector<uint8_t>* out;
};

constexpr std::size_t kDestinationStep = 1 << 20;

VectorDestination& DestinationOf(j_compress_ptr encoder) {
    return *reinterpret_cast<VectorDestination*>(encoder->dest);
}

void StartDestination(j_compress_ptr encoder) {
    VectorDestination& destination = DestinationOf(encoder);
    destination.out->resize(std::max(destination.out->capacity(), kDestinationStep));
    destination.manager.next_output_byte = destination.out->data();
    destination.manager.free_in_buffer = destination.out->size();
}

// Called when the buffer is full, so the whole old size counts as used: 1 MiB grows to 2 MiB and
// writing resumes at 1 MiB. The resize may move the data, hence the new pointer.
boolean GrowDestination(j_compress_ptr encoder) {
    VectorDestination& destination = DestinationOf(encoder);
    const std::size_t used = destination.out->size();
    destination.out->resize(used * 2);
    destination.manager.next_output_byte = destination.out->data() + used;
    destination.manager.free_in_buffer = destination.out->size() - used;
    return TRUE;
}

void EndDestination(j_compress_ptr encoder) {
    VectorDestination& destination = DestinationOf(encoder);
    // Cuts off the unused tail: of 2,097,152 bytes with 300,000 free, 1,797,152 remain as the
    // file.
    destination.out->resize(destination.out->size() - destination.manager.free_in_buffer);
}

void SetResolution(jpeg_compress_struct& encoder, const Metadata& metadata) {
    // Without a resolution of its own the file states only square pixels.
    if (!metadata.resolution) return;
    // Unit 1 is dots per inch. Adding 0.5 before the cast rounds to the nearest whole number, 71.7
    // to 72, and the clamp keeps the value above 0 and within the 16-bit field.
    encoder.density_unit = 1;
    encoder.X_density = static_cast<UINT16>(std::clamp(metadata.resolution->xDotsPerInch + 0.5, 1.0, 65535.0));
    encoder.Y_density = static_cast<UINT16>(std::clamp(metadata.resolution->yDotsPerInch + 0.5, 1.0, 65535.0));
}

bool EncodeRows(jpeg_compress_struct& encoder, Failure& failure, const Picture& picture,
                const EncodeSettings& settings, VectorDestination& destination) {
    if (setjmp(failure.jump) != 0) return false;
    encoder.dest = &destination.manager;
    encoder.image_width = static_cast<JDIMENSION>(picture.width);
    encoder.image_height = static_cast<JDIMENSION>(picture.height);
    encoder.input_components = 3;
    encoder.in_color_space = JCS_EXT_BGR;
    // Needs in_color_space set before it, and resets the quantisation tables and the density, so
    // the calls that change those follow it.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, settings.quality, TRUE);
    SetResolution(encoder, picture.metadata);
    jpeg_start_compress(&encoder, TRUE);
    // The profile's markers must be written after the compression starts and before the first row.
    if (!picture.metadata.iccProfile.empty()) {
        jpeg_write_icc_profile(&encoder, picture.metadata.iccProfile.data(),
                               static_cast<unsigned int>(picture.metadata.iccProfile.size()));
    }
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW row = picture.Row(static_cast<int>(encoder.next_scanline));
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    return true;
}

}  // namespace

std::string DecodeJpeg(std::span<const uint8_t> file, Picture& picture, DecodeBuffers buffers) {
    jpeg_decompress_struct decoder{};
    Failure failure;
    InstallFailure(failure, reinterpret_cast<j_common_ptr>(&decoder));
    jpeg_progress_mgr progress{};
    progress.progress_monitor = CountScans;
    // Clears the struct except for err and client_data, so progress is attached afterwards.
    jpeg_create_decompress(&decoder);
    decoder.progress = &progress;
    const bool decoded = DecodeRows(decoder, failure, file, picture, buffers);
    // Reached after a failure too, as the jump lands inside DecodeRows; it frees what the library
    // allocated.
    jpeg_destroy_decompress(&decoder);
    return decoded ? std::string() : failure.reason;
}

std::string EncodeJpeg(const Picture& picture, const EncodeSettings& settings,
                       std::vector<uint8_t>& out) {
    jpeg_compress_struct encoder{};
    Failure failure;
    failure.what = "the JPEG encoder failed";
    InstallFailure(failure, reinterpret_cast<j_common_ptr>(&encoder));
    jpeg_create_compress(&encoder);
    VectorDestination destination{{}, &out};
    destination.manager.init_destination = StartDestination;
    destination.manager.empty_output_buffer = GrowDestination;
    destination.manager.term_destination = EndDestination;
    const bool encoded = EncodeRows(encoder, failure, picture, settings, destination);
    jpeg_destroy_compress(&encoder);
    return encoded ? std::string() : failure.reason;
}

}  // namespace imaging
