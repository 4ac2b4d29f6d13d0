// Writes the simulator's sounds as ".SOUND" files into the folder named on
// the command line (the program's own folder, where the dialog looks).

#include "audio/simulator/simulator_sounds.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sonavirex-make-sounds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (const std::string& name : sonavirex::audio::simulatorSoundNames()) {
        std::string error;
        if (!sonavirex::audio::writeSoundFile(folder + "/" + name,
                                              sonavirex::audio::simulatorSound(name), error)) {
            std::fprintf(stderr, "sonavirex-make-sounds: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
