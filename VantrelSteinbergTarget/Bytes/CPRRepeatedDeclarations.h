#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Cubase declares each class once in an archive and names it by a class reference word
// at every later object. A project built from bricks can declare a class again where a
// brick or the base brought its own declaration of a class the project already had (the
// base's location records declare "FNPath", which the first clip declares earlier).
struct CPRParsedFile;

namespace CPRRepeatedDeclarations {

// A later declaration that the fold replaces by a word naming the first one of its class:
// from `position` (the first of the base classes declared right before it, or its own
// marker) to `headerEnd` (its size field).
struct Repeat {
    std::int64_t position = 0;
    std::int64_t declaration = 0;  // its own marker
    std::int64_t headerEnd = 0;
    std::int64_t first = 0;
    friend bool operator==(const Repeat&, const Repeat&) = default;
};

// The declarations the fold replaces, in file order: the repeated declarations of concrete
// classes that head an object of the project's index, whose first declaration objects of
// the index name by a class word. Each is asked of the index at the few positions that
// decide it (the objects around a position; a word's bytes found by a scan), not of the
// whole index.
std::vector<Repeat> repeatedDeclarations(const CPRParsedFile& parsed);
// The same found from the whole object index: what repeatedDeclarations must give.
std::vector<Repeat> repeatedDeclarationsPlain(const CPRParsedFile& parsed);

// The project with every later inline declaration of a class already declared in the same
// archive (same marker kind and revision) replaced by a class reference word naming the
// first, and every reference word that named a replaced declaration re-pointed at the first;
// sizes, references and plain references after each replacement are mended as by a splice.
// A project without such a declaration comes back as it is. Throws CPRError when the project
// does not parse or an edit fails.
std::vector<std::byte> foldRepeatedDeclarations(std::vector<std::byte> project);

}  // namespace CPRRepeatedDeclarations
