/*
 * Turns an errno value into a lower-case phrase without a full stop, which callers set after a
 * colon in their own message; codes outside the switch take the standard library's text.
 */
#include "VantrelCore/Platform/PlatformErrorText.h"

#include <cerrno>
#include <system_error>

namespace PlatformErrorText {

std::string reasonInWords(int code) {
    switch (code) {
    // The fallback text for 0 would speak of success inside a failure message.
    case 0: return "the system gave no reason";
    case EACCES:
    case EPERM: return "permission denied";
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case EROFS: return "the disk is read-only";
    case EISDIR: return "a folder has that name";
    case ENOTDIR: return "a file stands where a folder is needed";
    case ENOENT: return "the folder or file does not exist";
    case EEXIST: return "something of that name is already there";
    case ENAMETOOLONG: return "the name is too long";
    case EFBIG: return "the file is too large";
    case EMFILE:
    case ENFILE: return "too many files are open";
    case EXDEV: return "the files lie on different disks";
    case EIO: return "the disk reported an input/output error";
    default: break;
    }
    std::string text = std::generic_category().message(code);
    // Lowers a leading capital unless a second one follows: "Invalid argument" becomes "invalid
    // argument", while a word opening with two capitals keeps them.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z')))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace PlatformErrorText
