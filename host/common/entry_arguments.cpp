/*
 * Turns the raw argument vector into strings checked to be UTF-8, with one output entry per
 * argument after the first, so positions hold even where a text is rejected.
 */
#include "entry_arguments.h"

namespace voxilo {

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int length;
        unsigned int cp;
        if (b >= 0xc2 && b <= 0xdf) {
            length = 2;
            cp = b & 0x1f;
        } else if (b >= 0xe0 && b <= 0xef) {
            length = 3;
            cp = b & 0x0f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            length = 4;
            cp = b & 0x07;
        } else {
            return false; // a continuation byte, an overlong lead (C0, C1) or F5..FF
        }
        // Comes before the continuation bytes are read, so a sequence cut off at the end fails
        // without indexing past the view.
        if (text.size() - i < size_t(length)) return false;
        for (int k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3f);
        }
        // E0 80 80, for example, has a valid lead and valid continuations but decodes to 0, below
        // 0x800.
        if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000)) return false; // overlong
        if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += size_t(length);
    }
    return true;
}

std::vector<std::string> entryArguments(int argc, const char* const* argv) {
    std::vector<std::string> out;
    // A null argv gives an empty list; a null entry gives an empty string.
    for (int i = 1; i < argc && argv; ++i) {
        const std::string_view arg = argv[i] ? std::string_view(argv[i]) : std::string_view();
        out.emplace_back(isValidUtf8(arg) ? std::string(arg) : std::string());
    }
    return out;
}

} // namespace voxilo
