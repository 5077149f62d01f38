#pragma once

#include <cstddef>
#include <vector>

// Cubase declares each class once in an archive and names it by a class reference word
// at every later object. A project built from bricks can declare a class again where a
// brick or the base brought its own declaration of a class the project already had (the
// base's location records declare "FNPath", which the first clip declares earlier).
namespace CPRRepeatedDeclarations {

// The project with every later inline declaration of a class already declared in the same
// archive (same marker kind and revision) replaced by a class reference word naming the
// first, and every reference word that named a replaced declaration re-pointed at the first;
// sizes, references and plain references after each replacement are mended as by a splice.
// A project without such a declaration comes back as it is. Throws CPRError when the project
// does not parse or an edit fails.
std::vector<std::byte> foldRepeatedDeclarations(std::vector<std::byte> project);

}  // namespace CPRRepeatedDeclarations
