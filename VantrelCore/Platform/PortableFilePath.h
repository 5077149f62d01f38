#pragma once

#include <string>
#include <string_view>

// One lexical form for the media paths that sessions from different hosts carry:
// Windows paths with "\", forward-slash paths, UNC paths ("\\server\share\..."),
// drive-relative and relative paths. Pure text functions: none touches the file
// system and none fails. Separators count only as whole user-perceived
// characters: a "/" carrying a combining mark is part of a name.
namespace PortableFilePath {

// Returns the path with "/" separators, "." and ".." resolved lexically and
// repeated or trailing separators removed, keeping its root: "//" (UNC), "/",
// "C:/" (absolute drive) or "C:" (drive-relative). ".." above an absolute root is
// dropped and kept in a relative path; letter case is kept. "" stays "", and a
// relative path that resolves to nothing gives ".".
// "C:\Audio\.\Dialog\..\FX\take.wav" gives "C:/Audio/FX/take.wav".
std::string normalize(std::string_view path);
// The same form without a copy where it can be: `path` itself when it is its
// own normal form, else a view of `made`, which then holds it.
std::string_view normalize(std::string_view path, std::string& made);
// True when the path is ASCII and its own normal form as written, told in one look
// over it: normalize then gives it back unchanged. False for every other path, a
// normal path with a letter that is not ASCII (or ".") among them, so a caller that
// keeps the normal forms it has made asks its table only about those.
bool isPlainNormal(std::string_view path);

// Returns the last non-empty component ("\" counts as "/"), or the input
// unchanged when it has none (empty or only separators).
std::string lastComponent(std::string_view path);
// The same component without a copy where it can be: a view into `path` when the
// path is ASCII, else into `made`, which then holds it.
std::string_view lastComponent(std::string_view path, std::string& made);

// Returns the last component without its extension (the final "." and what
// follows; a name that starts with its only "." or ends in "." keeps it).
std::string fileStem(std::string_view path);
// The same stem without a copy where it can be: a view into `path` when the
// path is ASCII, else into `made`, which then holds it.
std::string_view fileStem(std::string_view path, std::string& made);

// The last component and that component's stem, as lastComponent and then
// fileStem of the component give them, found with one look at an ASCII path
// (the file name and stem of every media file a session names): views into
// `path` when it is ASCII, else into `madeName` and `madeStem`, which then hold them.
struct NameParts {
    std::string_view name;
    std::string_view stem;
};
NameParts lastComponentAndStem(std::string_view path, std::string& madeName, std::string& madeStem);

// Returns the input up to and including its last "/" or "\", separators as they
// stand, or "" when it has none.
std::string directoryPrefix(std::string_view path);

// True for "/..." , "\\...", and a drive letter A-Z or a-z followed by ":" and a
// separator. A single leading "\", "C:" and "C:a" are not absolute.
bool isAbsolute(std::string_view path);

}  // namespace PortableFilePath
