// Writes the reference file of the Linux build: the checksum of every
// picture case and every tone curve, one "key value" line each.
// Usage: velumo_write_reference PORTRAIT.bmp OUTPUT
#include "reference_cases.h"

#include <fstream>
#include <iostream>

using namespace crosscheck;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " PORTRAIT.bmp OUTPUT\n";
        return 2;
    }
    Picture portrait;
    std::string error;
    if (!ReadBmp(argv[1], portrait, error)) {
        std::cerr << error << '\n';
        return 1;
    }
    std::ofstream out(argv[2]);
    for (const PictureCase& pictureCase : PictureCases()) {
        out << pictureCase.name << ' '
            << RetouchedChecksum(&Velumo, SourcePicture(pictureCase, portrait),
                                 pictureCase.settings)
            << '\n';
    }
    for (const CurveCase& curveCase : CurveCases()) {
        out << curveCase.Key() << ' ' << curveCase.Value() << '\n';
    }
    out.close();
    if (!out) {
        std::cerr << "cannot write " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
