/*
 * Builds object bodies in one byte buffer and describes the buffer as a parsed file. The offsets
 * that open() stores per class name serve later references and become the declarations parsed()
 * lists.
 */
#include "VantrelSteinbergRead/testsupport/CPRModelTestFiles.h"

std::int64_t CPRModelTestFile::open(std::string_view className) {
    const auto found = declarations_.find(std::string(className));
    // The stored offset is where the declaration begins, which is the target reference() expects.
    if (found == declarations_.end()) declarations_[std::string(className)] = w.fullDecl(className, 0);
    else w.reference(found->second);
    return w.openSize();
}

CPRParsedFile CPRModelTestFile::parsed() const {
    CPRParsedFile parsed;
    parsed.data = w.bytes;
    parsed.geometry = w.width() == 4 ? CPRGeometry{.archiveBase = 0} : CPRGeometry::rif2(0);
    for (const auto& [name, offset] : declarations_) {
        const CPRClassDecl declaration{.declarationOffset = offset, .className = name, .isFull = true, .reference = offset};
        parsed.classesByName[name] = declaration;
        parsed.classesByOffset[offset] = declaration;
        parsed.classDeclarations.push_back(declaration);
    }
    // The map iterates by name, so the list is put back into file order here.
    std::sort(parsed.classDeclarations.begin(), parsed.classDeclarations.end(),
              [](const auto& a, const auto& b) { return a.declarationOffset < b.declarationOffset; });
    return parsed;
}
