// Build tool: writes the frontal face detector, which the detector library
// carries in its code as a compressed text that takes about 155 ms to
// decode, as a C++ source of its plain serialised bytes, which load in
// about 2 ms. Usage: write_detector_model OUTPUT.cpp
#include <dlib/image_processing/frontal_face_detector.h>

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: write_detector_model OUTPUT.cpp\n";
        return 2;
    }
    std::ostringstream serialised;
    dlib::serialize(dlib::get_frontal_face_detector(), serialised);
    const std::string bytes = serialised.str();
    std::ofstream out(argv[1], std::ios::binary);
    out << "// Written by write_detector_model at build time.\n"
           "#include \"faces/detector_model.h\"\n\n"
           "namespace faces {\n\n"
           "const unsigned char kDetectorModel[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << (i % 24 == 0 ? "\n" : "") << unsigned(static_cast<unsigned char>(bytes[i])) << ',';
    }
    out << "\n};\nconst std::size_t kDetectorModelSize = " << bytes.size() << ";\n\n}  // namespace faces\n";
    out.close();
    if (!out) {
        std::cerr << "write_detector_model: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
