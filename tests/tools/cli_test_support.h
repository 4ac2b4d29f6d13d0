/*
 * Gives tests one run of the tool as a CliRun, with stdout and stderr merged into one string, and
 * decodes a written PNG into tightly packed 8-bit RGB inside a Picture.
 */
#pragma once

// Running sonavirex-cli as a child process and reading the PNG it wrote.

#include <cstdint>
#include <cstdio>
#include <png.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace sonavirex {

struct CliRun {
    int status = -1;
    std::string output;
};

inline CliRun runCli(const std::string& arguments) {
    CliRun run;
    // Redirecting stderr into the pipe puts refusal messages into output. pclose returns the wait
    // status, which is kept as the exit code, or as -1 when the child ended on a signal or popen
    // failed.
    const std::string command = std::string(SONAVIREX_CLI_TOOL) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        run.output += buffer;
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

inline bool readPng(const std::string& path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return false;
    }
    // The format is set after begin_read and before PNG_IMAGE_SIZE, so libpng converts any colour
    // type to RGB and the buffer holds width × height × 3 bytes. For example, 96×54 gives 15552
    // bytes.
    image.format = PNG_FORMAT_RGB;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

} // namespace sonavirex
