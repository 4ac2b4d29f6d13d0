// Writes the decoding accelerators' test clip into the folder named on the
// command line (the build puts it beside the program).

#include "video/decode/decoder_test_file.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/" + sonavirex::video::kDecoderTestFileName;
    if (!sonavirex::video::writeDecoderTestFile(path)) {
        std::fprintf(stderr, "could not write '%s'\n", path.c_str());
        return 1;
    }
    return 0;
}
