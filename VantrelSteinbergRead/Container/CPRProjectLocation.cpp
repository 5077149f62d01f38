/*
 * Reads where a project was saved: first the project-folder path in the tail, then the
 * project-file descriptor that starts where the pool registry ends. Both are runs of labelled
 * strings with fixed bytes between them, and each string's end offset is the start of the next
 * field. The pool must therefore have been read first, and the descriptor's path reference must
 * lead to the same FNPath declaration the tail uses. The result holds byte ranges of the strings
 * rather than their text, and any mismatch throws through fail.
 */
#include "VantrelSteinbergRead/Container/CPRProjectLocation.h"

#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>
#include <string_view>

namespace CPRProjectLocation {

using CPRWire::at;
using CPRWire::fail;

namespace {

// A decoded string with the bytes it came from; span.second is where the following field begins.
struct Wire {
    std::string text;
    CPRByteRange span;
};

// The read is a statement of its own because `next` has its value only once the call has returned.
Wire wire(std::span<const std::byte> bytes, std::int64_t position, std::int64_t end, std::string_view label) {
    std::int64_t next = 0;
    auto text = CPRArrangementTail::readLabelledWire(bytes, position, end, label, &next);
    return {std::move(text), {position, next}};
}

// The project type names the kind of file in the language of the application that saved
// it ("Cubase Project File", a German Cubase's "Cubase-Projektdatei", a Japanese one's
// "Cubase" and its words for project file): the product's name, which is not translated,
// opens it.
bool isProjectType(std::string_view text) {
    // The name needs a space or hyphen and at least one more character after it: "Cubase-P"
    // passes, while "Cubase " and "Cubasis" do not. The length test comes first, so the index
    // stays inside the text.
    for (const std::string_view product : {"Cubase", "Nuendo"})
        if (text.size() > product.size() + 1 && text.starts_with(product) &&
            (text[product.size()] == ' ' || text[product.size()] == '-'))
            return true;
    return false;
}

// Cubase writes 01 where the byte is 02 in the writer's base project (every real
// project has 01 00 01 and 00 00 00 01 00 00); both are accepted.
bool isCarrierVersion(std::uint8_t value) { return value == 1 || value == 2; }

// A tail that refers back to an earlier declaration names its offset, and the declaration is read
// again there. Otherwise the path was declared in full within the tail, and the first such
// declaration is taken.
std::int64_t pathDeclarationOffset(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                   const CPRArrangementTailAuthorities& tail) {
    if (tail.pathReferenceTarget)
        return CPRArrangementTail::readPathDeclaration(bytes, *tail.pathReferenceTarget, geometry).declarationOffset;
    const auto found = std::find_if(tail.declarations.begin(), tail.declarations.end(),
                                    [](const CPRClassDecl& d) { return d.isFull && d.className == "FNPath"; });
    if (found == tail.declarations.end()) fail("missing project-folder path declaration", tail.pathStart);
    return found->declarationOffset;
}

}  // namespace

// Works through the fields strictly in file order, reopening a cursor after each string, since
// wire moves an offset and not the cursor.
CPRLocationAuthority readProjectFileDescriptor(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                               const CPRArrangementTailAuthorities& tail, const CPRPoolAuthority& pool) {
    const auto pathDeclaration = pathDeclarationOffset(bytes, geometry, tail);
    CPRLocationAuthority location{.folderPath = {tail.pathPayloadStart, tail.pathEnd}};

    const auto folderName = wire(bytes, tail.pathPayloadStart, tail.pathEnd, "project-folder name");
    location.folderNameWire = folderName.span;
    auto carrier = CPRWire::region(bytes, folderName.span.second, tail.pathEnd, "invalid project-folder path carrier");
    const auto carrierAt = at(carrier);
    // The carrier is 22 bytes: 19 zeros, a version byte of 1 or 2, then 00 01.
    if (carrier.remaining() < 22) fail("invalid project-folder path carrier", carrierAt);
    const auto zeros = carrier.take(19, "carrier");
    const auto version = carrier.u8("carrier version");
    const auto tail2 = carrier.u16be("carrier tail");
    if (std::any_of(zeros.begin(), zeros.end(), [](std::byte b) { return b != std::byte{0}; }) || !isCarrierVersion(version) ||
        tail2 != 0x0001)
        fail("invalid project-folder path carrier", carrierAt);
    const auto folderDirectory = wire(bytes, at(carrier), tail.pathEnd, "project-folder directory");
    // The directory has to end exactly at the path's end.
    if (folderDirectory.span.second != tail.pathEnd) fail("project-folder path has trailing bytes", folderDirectory.span.second);
    location.folderDirectoryWire = folderDirectory.span;

    const auto w = geometry.referenceWidth;
    const auto d = pool.registryEnd;
    // The header takes two reference widths and a size width: the runtime identity, the path
    // reference and the payload size.
    if (tail.libraryEnd - 2 * w - geometry.sizeWidth < d) fail("missing project-file descriptor", d);
    auto header = CPRWire::region(bytes, d, tail.libraryEnd, "missing project-file descriptor");
    // Backups and never-saved projects keep the descriptor's header all zero: they
    // record no location. That is reported, not taken for a damaged descriptor.
    const auto head = header.rest().first(static_cast<std::size_t>(2 * w + geometry.sizeWidth));
    // This must precede the checks below: an all-zero header would pass the identity test and then
    // be reported as an invalid path target.
    if (std::all_of(head.begin(), head.end(), [](std::byte b) { return b == std::byte{0}; }))
        fail("no project-file location recorded", d);
    if (CPRWire::word(header, w, "runtime identity") != 0) fail("invalid project-file runtime identity", d);
    if (!CPRWire::atTopBit(header) || CPRWire::readReference(header, geometry) != pathDeclaration)
        fail("invalid project-file path target", d + w);
    const auto sizeAt = at(header);
    const auto size = CPRWire::ownerSize(header, geometry);
    if (size < 0 || static_cast<std::uint64_t>(size) > header.remaining()) fail("project-file descriptor exceeds pool", sizeAt);
    // From here on `e`, not the end of the library, bounds each field.
    const auto e = at(header) + size;
    location.descriptorPayload = {at(header), e};

    const auto fileName = wire(bytes, at(header), e, "project filename");
    location.fileNameWire = fileName.span;
    auto cursor = CPRWire::region(bytes, fileName.span.second, e, "missing project-file signature");
    if (cursor.remaining() < 4) fail("missing project-file signature", cursor);
    // The signature is only kept here; which values are allowed depends on the library revision
    // and the echo, so it is judged at the end.
    const auto signature = cursor.text(4, "signature");
    const auto extension = wire(bytes, at(cursor), e, "project extension");
    if (extension.text != "cpr" && extension.text != "npr") fail("invalid project extension", extension.span.first);
    location.extensionWire = extension.span;
    cursor = CPRWire::region(bytes, extension.span.second, e, "project extension echo");
    bool echo = false;
    // Four zero bytes stand in place of a repeated extension. Anything else must be a string equal
    // to the first extension.
    if (cursor.remaining() >= 4 && CPRWire::startsWith(cursor, std::vector<std::byte>(4, std::byte{0}))) {
        cursor.skip(4, "no echo");
    } else {
        const auto repeated = wire(bytes, at(cursor), e, "project extension echo");
        if (repeated.text != extension.text) fail("mismatched project extensions", repeated.span.first);
        location.extensionEchoWire = repeated.span;
        cursor = CPRWire::region(bytes, repeated.span.second, e, "project type");
        echo = true;
    }
    const auto type = wire(bytes, at(cursor), e, "project type");
    if (!isProjectType(type.text)) fail("invalid project type", type.span.first);
    location.projectTypeWire = type.span;
    cursor = CPRWire::region(bytes, type.span.second, e, "invalid project path separator");
    const auto separatorAt = at(cursor);
    // Six bytes, 00 00 00, then 01 or 02, then 00 00. The reads advance the cursor from left to
    // right, so the order of the conditions is the order of the fields.
    if (cursor.remaining() < 6 || cursor.u16be("separator") != 0 || cursor.u8("separator") != 0 ||
        !isCarrierVersion(cursor.u8("separator version")) || cursor.u16be("separator") != 0)
        fail("invalid project path separator", separatorAt);
    const auto directory = wire(bytes, at(cursor), e, "project directory");
    if (directory.span.second != e) fail("project-file descriptor has trailing bytes", directory.span.second);
    location.projectDirectoryWire = directory.span;

    const bool signed_ = signature == "NDPR";
    const bool blank = signature == std::string(4, '\0');
    // Revision 3 needs the repeated extension and accepts either NDPR or four zero bytes as
    // signature. Other revisions need NDPR and may have the echo or not: a blank signature with an
    // echo passes in revision 3 and fails elsewhere.
    const bool carrierOK = tail.libraryRevision == 3 ? (echo && (signed_ || blank)) : signed_;
    if (!carrierOK) fail("unsupported project-file path carrier", d);
    return location;
}

}  // namespace CPRProjectLocation
