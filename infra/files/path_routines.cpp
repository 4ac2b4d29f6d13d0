/*
 * Splits paths into name, title and extension by looking only at the bytes after the last '/'.
 * extensionDot finds the dot within a name, and extensionDotInPath turns that into a position in
 * the whole path, which the public routines then use to cut or copy.
 */
#include "path_routines.h"

#include "infra/files/text_routines.h"

namespace sonavirex {

namespace {

// Position of the extension's dot within name, or name.size().
size_t extensionDot(std::string_view name) {
    if (name == "." || name == "..") {
        return name.size();
    }
    const size_t dot = name.rfind('.');
    // dot == 0 is a hidden-file dot, so ".bashrc" has no extension; "a.b.c" gives 3.
    if (dot == std::string_view::npos || dot == 0) {
        return name.size();
    }
    return dot;
}

size_t extensionDotInPath(std::string_view path) {
    const std::string_view name = fileName(path);
    // name is a suffix of path, so it starts at path.size() - name.size(): "d.x/f.txt" gives 4,
    // and the dot is at 5.
    const size_t name_start = path.size() - name.size();
    return name_start + extensionDot(name);
}

// Cuts to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cutAtCharacter(std::string_view text, size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    size_t end = limit;
    // Steps back over continuation bytes (10xxxxxx) so the cut lands at the start of a character;
    // text[limit] exists because size > limit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

} // namespace

std::string_view fileName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

size_t fileExtension(std::string_view path, std::string& extension) {
    const size_t dot = extensionDotInPath(path);
    extension.assign(cutAtCharacter(path.substr(dot), kMaxExtensionBytes));
    return dot;
}

size_t fileExtensionUpper(std::string_view path, std::string& extension) {
    const size_t dot = fileExtension(path, extension);
    for (char& c : extension) {
        c = asciiUpper(c);
    }
    return dot;
}

std::string fileTitle(std::string_view path) {
    const std::string_view name = fileName(path);
    return std::string(name.substr(0, extensionDot(name)));
}

std::string pathWithoutExtension(std::string_view path) {
    return std::string(path.substr(0, extensionDotInPath(path)));
}

} // namespace sonavirex
